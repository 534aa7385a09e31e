/*
 * Sends assertion reports to one of three handlers. A ContractRecorder stores each report under
 * its mutex while it lives, so any thread may report. install_failing_report_handler turns each
 * report into a test failure. write_reports_to_stderr prints and flushes each report. The
 * recorder's destructor installs the failing handler, not whichever handler was in force before
 * it.
 */
#include "tests/support/contract_recorder.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "core/assertion_report.h"

namespace zelk::testing {

ContractRecorder::ContractRecorder() {
    set_assertion_report_handler([this](const std::string& message, const std::string& detail) {
        std::lock_guard lock(mutex_);
        reports_.push_back({message, detail});
    });
}

ContractRecorder::~ContractRecorder() {
    install_failing_report_handler();
}

std::vector<RecordedReport> ContractRecorder::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

size_t ContractRecorder::count() const {
    std::lock_guard lock(mutex_);
    return reports_.size();
}

std::vector<std::string> ContractRecorder::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : reports_)
        out.push_back(r.message);
    return out;
}

void install_failing_report_handler() {
    set_assertion_report_handler([](const std::string& message, const std::string& detail) {
        ADD_FAILURE() << "Unexpected assertion report: " << message << "\n" << detail;
    });
}

void write_reports_to_stderr() {
    set_assertion_report_handler([](const std::string& message, const std::string& detail) {
        std::fprintf(stderr, "%s\n%s\n", message.c_str(), detail.c_str());
        // Flushed so the text is already out when a report ends the process in a death test.
        std::fflush(stderr);
    });
}

} // namespace zelk::testing
