#pragma once

#include <stdexcept>
#include <string>

#include "core/string_helper.h"

namespace zelk {

// A text check that failed: one request the component refused or answered badly, or
// (every_request_failed) a whole check whose every attempt failed; message() then
// names the last attempt's failure.
class TextSearchError : public std::runtime_error {
public:
    explicit TextSearchError(std::wstring message, bool every_request_failed = false)
        : std::runtime_error(to_utf8(message)), message_(std::move(message)), every_(every_request_failed) {}

    const std::wstring& message() const noexcept { return message_; }
    bool every_request_failed() const noexcept { return every_; }

private:
    std::wstring message_;
    bool every_;
};

} // namespace zelk
