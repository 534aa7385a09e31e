/*
 * Holds one replaceable report for exceptions that escape GUI code. report_gui_exception calls the
 * installed report, or falls back to the assertion report using describe_exception's text.
 */
#include "toolkit/exception_report.h"

#include <utility>

#include "core/assertion_report.h"
#include "core/replaceable_handler.h"
#include "core/thread_report.h"

namespace zelk::ui {

namespace {

ReplaceableHandler<ExceptionReport> installed_report;

} // namespace

ExceptionReport set_exception_report(ExceptionReport report) {
    return installed_report.replace(std::move(report));
}

std::string describe_exception(std::exception_ptr error) { return describe_escaped_exception(error); }

void report_gui_exception(std::exception_ptr error) noexcept {
    try {
        // The report is taken into a local before the call. An empty one selects the default.
        const ExceptionReport report = installed_report.get();
        if (report)
            report(error);
        else
            show_assertion_report("[Zelk] GUI unhandled exception. Program terminated.", describe_exception(error));
    } catch (...) {
        // The report itself failed: nothing is left that could show it.
    }
}

} // namespace zelk::ui
