#pragma once

#include <exception>
#include <string>

namespace zelk {

// The exception's full text for a last-resort report: its type (the program's own types
// by name, with their code), its message when it has one, and the describing thread's
// call stack, one frame a line.
std::string describe_escaped_exception(std::exception_ptr error);

// The last-resort report of an exception that escaped a thread of the program:
// "[Zelk] Thread unhandled exception. Program terminated." with the exception's text.
// The process then ends with failure_report_exit_code, whatever the user chose.
[[noreturn]] void report_thread_exception(std::exception_ptr error) noexcept;

} // namespace zelk
