#pragma once

#include <functional>
#include <string>

namespace zelk {

// The assertion report: a message and a detail text, shown modally on the calling
// thread with the choice to end the program or go on. Any thread may report.
//
// How a report is shown is replaceable: tests install a recorder, and with the
// environment variable ZELK_UNATTENDED=1 the report goes to standard error and the
// process ends with unattended_report_exit_code instead of waiting for a click.
using AssertionReportHandler = std::function<void(const std::string& message, const std::string& detail)>;

inline constexpr unsigned unattended_report_exit_code = 70;
// The code after a report that ends the program: the user chose to end it, or the
// report was one after which the program cannot go on ("Main", "Thread").
inline constexpr unsigned failure_report_exit_code = 1;

// The attended box: shows the text under the caption and returns the button chosen
// (IDABORT, IDRETRY or IDIGNORE). Replaceable so that tests can answer it.
using AssertionBox = std::function<int(const std::wstring& caption, const std::wstring& text)>;
// Installs the box for every later attended report; an empty one restores the system's.
// Returns the box installed before.
AssertionBox set_assertion_box(AssertionBox box);

// Shows (or hands to the installed handler) one report and returns when the user
// chose to go on. Never throws.
void show_assertion_report(const std::string& message, const std::string& detail) noexcept;

// Installs a handler for every later report; an empty handler restores the default.
// Returns the handler that was installed before.
AssertionReportHandler set_assertion_report_handler(AssertionReportHandler handler);

// True when ZELK_UNATTENDED=1 is set in the environment.
bool unattended_run();

} // namespace zelk
