#pragma once

#include <string>
#include <string_view>
#include <stdexcept>

namespace zelk {

// Windows error code for paths and names that the program itself rejects.
inline constexpr unsigned long error_bad_pathname = 161;

// A failed Windows call, carrying its error code. what() is the system's text in
// UTF-8; message() the same text as UTF-16, without the system's trailing full
// stop and line break (callers build "path - message." around it).
class SystemError : public std::runtime_error {
public:
    explicit SystemError(unsigned long code);
    unsigned long error_code() const noexcept { return code_; }
    const std::wstring& message() const noexcept { return message_; }

private:
    unsigned long code_;
    std::wstring message_;
};

// The system's text for an error code, trimmed as above. Its inserts ("%1") are
// filled with `insert` (the file a failed call was about) or, without one, left out
// with the blank before them: no raw placeholder is ever shown.
std::wstring system_error_text(unsigned long code, std::wstring_view insert = {});

[[noreturn]] void throw_system_error(unsigned long code);
// Reads GetLastError first, before anything can overwrite it.
[[noreturn]] void throw_last_error();
// A failed HRESULT (a COM or shell call) becomes a SystemError with the HRESULT as code.
void check_hresult(long result);

} // namespace zelk
