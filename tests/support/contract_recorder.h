#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zelk::testing {

struct RecordedReport {
    std::string message;
    std::string detail;
};

// While one of these lives, assertion reports (contract checks, last-resort reports)
// are recorded instead of shown, from any thread. Without one, every report fails
// the running test (installed by the test main), so unexpected reports never pass.
class ContractRecorder {
public:
    ContractRecorder();
    ~ContractRecorder();
    ContractRecorder(const ContractRecorder&) = delete;
    ContractRecorder& operator=(const ContractRecorder&) = delete;

    std::vector<RecordedReport> reports() const;
    size_t count() const;
    // The messages alone, in order: "[Zelk] Precondition failed. Program terminated." ...
    std::vector<std::string> messages() const;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedReport> reports_;
};

// Every report fails the running test; the test main installs this.
void install_failing_report_handler();

// Every report goes to standard error and returns: for death tests, whose reports end
// the process and are matched in its output.
void write_reports_to_stderr();

} // namespace zelk::testing
