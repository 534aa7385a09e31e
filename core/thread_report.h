#pragma once

#include <exception>

namespace zelk {

// The last-resort report of an exception that escaped a thread of the program:
// "[Zelk] Thread unhandled exception. Program terminated." with the exception's text.
void report_thread_exception(std::exception_ptr error) noexcept;

} // namespace zelk
