#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/exception_report.h"
#include "toolkit/window.h"

namespace zelk::ui::testing {

// Records the exceptions routed to the GUI report while it lives.
class GuiReportRecorder {
public:
    GuiReportRecorder() {
        previous_ = set_exception_report([this](std::exception_ptr error) {
            std::lock_guard lock(mutex_);
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                texts_.push_back(e.what());
            } catch (...) {
                texts_.push_back("(not a std::exception)");
            }
        });
    }
    ~GuiReportRecorder() { set_exception_report(previous_); }
    GuiReportRecorder(const GuiReportRecorder&) = delete;
    GuiReportRecorder& operator=(const GuiReportRecorder&) = delete;

    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    ExceptionReport previous_;
};

// A borderless hidden popup at a known place (client and window rectangles agree);
// a parent for controls under test.
class TestHost final : public Window {
public:
    TestHost(int x, int y, int width, int height, DWORD extra_style = 0) {
        create_window(WS_EX_TOOLWINDOW, plain_window_class(), L"test host", WS_POPUP | WS_CLIPCHILDREN | extra_style,
                      RECT{x, y, x + width, y + height}, nullptr);
    }
    ~TestHost() override { destroy(); }
};

} // namespace zelk::ui::testing
