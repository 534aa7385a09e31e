#pragma once

#include <exception>
#include <string>

#include "core/exception.h"

namespace zelk {

// A failure of the program's own data that is neither a shell failure nor a system
// error. Carries only its code; the places that catch it decide what the user sees.
class ZelkException : public Exception {
public:
    // 0: the views stored in a whole-settings file do not convert.
    enum CODE : int { views_do_not_convert = 0 };

    explicit ZelkException(CODE code) : code_(code) {}
    ZelkException(const ZelkException&) = default;
    ZelkException& operator=(const ZelkException&) = default;

    CODE get_code() const noexcept { return code_; }

private:
    CODE code_;
};

// The text that stands for the exception in a report to the user.
std::wstring describe(const ZelkException& exception);

// The message of any exception a settings load can throw, for "<file> - <message>":
// a ZelkException as above, a system error's trimmed text, another standard
// exception's what(), or a general text for anything else.
std::wstring describe_exception(std::exception_ptr exception);

} // namespace zelk
