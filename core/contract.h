#pragma once

#include <string>

namespace zelk {

// Contract checks: each shows the assertion report and returns. They never throw and
// never end the program themselves; the code after a failed check must run on, and
// returns its neutral value where carrying on would be undefined behaviour.
void raise_precondition(const char* file, int line, const char* function) noexcept;
void raise_postcondition(const char* file, int line, const char* function) noexcept;
void raise_check(const char* file, int line, const char* function) noexcept;
void raise_fail(const char* file, int line, const char* function) noexcept;

// "File: <file>\nLine: <line>\nFunction: <function>"
std::string format_description(const char* file, int line, const char* function);

// Shows the report with the message and the description followed by the call stack.
// Returns to its caller whatever its name says.
void error_box_and_exit(const std::string& description, const std::string& message) noexcept;

namespace contract_detail {
inline bool failed_precondition(const char* file, int line, const char* function) noexcept {
    raise_precondition(file, line, function);
    return false;
}
inline bool failed_postcondition(const char* file, int line, const char* function) noexcept {
    raise_postcondition(file, line, function);
    return false;
}
inline bool failed_check(const char* file, int line, const char* function) noexcept {
    raise_check(file, line, function);
    return false;
}
} // namespace contract_detail

} // namespace zelk

// Each evaluates to the condition, reporting when it is false:
//     if (!ZELK_PRECONDITION(index < size)) return {};
#define ZELK_PRECONDITION(cond) \
    (static_cast<bool>(cond) || ::zelk::contract_detail::failed_precondition(__FILE__, __LINE__, __PRETTY_FUNCTION__))
#define ZELK_POSTCONDITION(cond) \
    (static_cast<bool>(cond) || ::zelk::contract_detail::failed_postcondition(__FILE__, __LINE__, __PRETTY_FUNCTION__))
#define ZELK_CHECK(cond) \
    (static_cast<bool>(cond) || ::zelk::contract_detail::failed_check(__FILE__, __LINE__, __PRETTY_FUNCTION__))
#define ZELK_FAIL() ::zelk::raise_fail(__FILE__, __LINE__, __PRETTY_FUNCTION__)
