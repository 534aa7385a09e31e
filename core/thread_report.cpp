#include "core/thread_report.h"

#include <stdexcept>
#include <string>

#include "core/assertion_report.h"

namespace zelk {

void report_thread_exception(std::exception_ptr error) noexcept {
    std::string text = "Unknown exception";
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    show_assertion_report("[Zelk] Thread unhandled exception. Program terminated.", text);
}

} // namespace zelk
