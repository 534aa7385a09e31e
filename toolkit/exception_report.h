#pragma once

#include <exception>
#include <functional>
#include <string>

namespace zelk::ui {

// The last-resort report for an exception that escaped a window procedure, a timer
// tick or a posted call. Every such catch-all in the toolkit routes here and then
// lets the message loop go on. Any thread may report.
using ExceptionReport = std::function<void(std::exception_ptr)>;

// Installs the report for every later escaped exception and returns the previous
// one; an empty report restores the default, which shows the assertion report
// "[Zelk] GUI unhandled exception. Program terminated." with describe_exception.
ExceptionReport set_exception_report(ExceptionReport report);

// Hands one escaped exception to the installed report. Never throws.
void report_gui_exception(std::exception_ptr error) noexcept;

// The exception's full text: its type, its message (when it has one), and the call
// stack of the thread that describes it, one frame a line.
std::string describe_exception(std::exception_ptr error);

} // namespace zelk::ui
