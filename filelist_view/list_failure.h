#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace zelk {

class UIStrings;

// A file list could not be made: carries the message of the failure behind it and
// nothing else, for the creator to show.
class ApplicationFailure : public std::runtime_error {
public:
    explicit ApplicationFailure(std::wstring message);
    const std::wstring& message() const noexcept { return message_; }

private:
    std::wstring message_;
};

// The text a warning shows for a failure: a shell failure's user message, a system
// error's trimmed text, a rename left half-done with the name the entry has now,
// another exception's own text.
std::wstring failure_message(std::exception_ptr failure, const UIStrings& strings);

} // namespace zelk
