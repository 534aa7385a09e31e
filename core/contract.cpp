/*
 * Turns a failed contract check into a report and usually returns to the caller. Each raise_
 * function passes a fixed message to report, which formats the file, line and function.
 * error_box_and_exit then adds the call stack and hands both to show_assertion_report. That report
 * goes to the installed handler, or else to show_default_report. The default report may end the
 * process (unattended runs, or Abort) or return (Ignore, Retry). Both installed handlers are
 * process-wide and can be swapped at any time.
 */
#include "core/contract.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/assertion_report.h"
#include "core/call_stack.h"
#include "core/replaceable_handler.h"
#include "core/string_helper.h"

namespace zelk {

namespace {

// Empty until set_assertion_report_handler installs one; while empty, show_default_report is used.
ReplaceableHandler<AssertionReportHandler> installed_handler;
// Replaces only the box of the attended default report, not the unattended stderr path.
ReplaceableHandler<AssertionBox> installed_box;

// noexcept with a local catch, because every raise_ function is noexcept and building the strings
// may throw.
void report(const char* message, const char* file, int line, const char* function) noexcept {
    try {
        error_box_and_exit(format_description(file, line, function), message);
    } catch (...) {
        // Formatting failed (out of memory): there is nothing left to show.
    }
}

// The attended report: the classic assertion box. Abort ends the program, Retry
// breaks into a debugger when one is attached, Ignore goes on.
void show_default_report(const std::string& message, const std::string& detail) {
    // Only exactly "1" counts as unattended; the run prints both texts and ends with
    // unattended_report_exit_code instead of waiting for a click.
    if (unattended_run()) {
        std::fprintf(stderr, "%s\n%s\n", message.c_str(), detail.c_str());
        std::fflush(stderr);
        ::TerminateProcess(::GetCurrentProcess(), unattended_report_exit_code);
    }
    const std::wstring text = from_utf8(message) + L"\r\n\r\n" + from_utf8(detail);
    const std::wstring caption = from_utf8(message);
    const AssertionBox box = installed_box.get();
    // The installed box gets the same caption and text as MessageBoxW and must answer with an ID
    // such as IDABORT. Any other answer returns to the failed check.
    const int answer = box ? box(caption, text)
                           : ::MessageBoxW(nullptr, text.c_str(), caption.c_str(),
                                           MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
    // Ending here is a failure like the end after a report the user let go on.
    if (answer == IDABORT)
        ::TerminateProcess(::GetCurrentProcess(), failure_report_exit_code);
    // Without an attached debugger, Retry returns just like Ignore.
    if (answer == IDRETRY && ::IsDebuggerPresent())
        ::DebugBreak();
}

} // namespace

bool unattended_run() {
    const char* value = std::getenv("ZELK_UNATTENDED");
    // For example "1" passes, but "10", "true" or an empty value do not.
    return value && value[0] == '1' && value[1] == '\0';
}

// Returns the previous handler so a caller, such as a test, can put it back later.
AssertionReportHandler set_assertion_report_handler(AssertionReportHandler handler) {
    return installed_handler.replace(std::move(handler));
}

AssertionBox set_assertion_box(AssertionBox box) {
    return installed_box.replace(std::move(box));
}

// The handler is fetched once per report, so a replace that runs during a report takes effect with
// the next one.
void show_assertion_report(const std::string& message, const std::string& detail) noexcept {
    try {
        const AssertionReportHandler handler = installed_handler.get();
        if (handler)
            handler(message, detail);
        else
            show_default_report(message, detail);
    } catch (...) {
        // A report must never throw into the code that failed its check.
    }
}

// A null file or function gives an empty field, so ("a.cpp", 12, nullptr) yields "File:
// a.cpp\nLine: 12\nFunction: ".
std::string format_description(const char* file, int line, const char* function) {
    return std::string("File: ") + (file ? file : "") + "\nLine: " + std::to_string(line) +
           "\nFunction: " + (function ? function : "");
}

// The call stack is taken here, so it shows the frames of the failed check and the report
// functions above it.
void error_box_and_exit(const std::string& description, const std::string& message) noexcept {
    try {
        show_assertion_report(message, description + "\r\n" + current_call_stack());
    } catch (...) {
    }
}

// The four raise_ functions differ only in the message text; each returns once report returns.
void raise_precondition(const char* file, int line, const char* function) noexcept {
    report("[Zelk] Precondition failed. Program terminated.", file, line, function);
}

void raise_postcondition(const char* file, int line, const char* function) noexcept {
    report("[Zelk] Postcondition failed. Program terminated.", file, line, function);
}

void raise_check(const char* file, int line, const char* function) noexcept {
    report("[Zelk] Check failed. Program terminated.", file, line, function);
}

void raise_fail(const char* file, int line, const char* function) noexcept {
    report("[Zelk] Impossible code path. Program terminated.", file, line, function);
}

} // namespace zelk
