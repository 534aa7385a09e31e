#pragma once

// The UI thread's longest busy stretch, as the benchmarks measure it.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "toolkit/message_loop.h"
#include "toolkit/window.h"

namespace zelk::bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Answers a message posted from another thread every few milliseconds and keeps the
// longest wait for an answer.
class ResponsivenessProbe final : public ui::Window {
public:
    ResponsivenessProbe() {
        ensure_handle();
        message_ = ::RegisterWindowMessageW(L"Zelk.WindowBench.Probe");
    }
    ~ResponsivenessProbe() override { stop(); }

    void start() {
        stop();
        longest_ms_ = 0;
        longest_after_mark_ms_ = 0;
        mark_ = Clock::time_point::max().time_since_epoch().count();
        stopping_ = false;
        thread_ = std::thread([this] {
            while (!stopping_) {
                ::ResetEvent(answered_);
                const auto posted = Clock::now();
                ::PostMessageW(handle(), message_, 0, 0);
                ::WaitForSingleObject(answered_, INFINITE);
                const double waited = milliseconds_between(posted, Clock::now());
                longest_ms_ = std::max(longest_ms_.load(), waited);
                if (posted.time_since_epoch().count() >= mark_)
                    longest_after_mark_ms_ = std::max(longest_after_mark_ms_.load(), waited);
                ::Sleep(5);
            }
        });
    }
    // Messages posted from now on are also counted apart.
    void mark() { mark_ = Clock::now().time_since_epoch().count(); }
    double longest_after_mark() const { return longest_after_mark_ms_; }
    // Returns the longest wait; the UI thread must pump while the last answer is due.
    double stop() {
        if (thread_.joinable()) {
            stopping_ = true;
            ui::pump_messages_until([&] { return ::WaitForSingleObject(answered_, 0) == WAIT_OBJECT_0; }, std::chrono::seconds(60));
            thread_.join();
        }
        return longest_ms_;
    }

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM, LPARAM) override {
        if (message != message_)
            return std::nullopt;
        ::SetEvent(answered_);
        return 0;
    }

private:
    UINT message_ = 0;
    HANDLE answered_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> stopping_{false};
    std::atomic<double> longest_ms_{0};
    std::atomic<double> longest_after_mark_ms_{0};
    std::atomic<Clock::rep> mark_{0};
    std::thread thread_;
};

} // namespace zelk::bench
