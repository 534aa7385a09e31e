#pragma once

// The UI thread's longest busy stretch, as the benchmarks measure it.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// The messages the UI thread took long over, to tell where a busy stretch went.
struct SlowMessage {
    double at_ms = 0;      // since the pump's clock started
    double ms = 0;
    UINT message = 0;
    std::wstring window;   // the target's class name
    bool sent = false;     // a message sent from another thread, run inside PeekMessage
};

class SlowMessageLog {
public:
    explicit SlowMessageLog(double threshold_ms = 40) : threshold_ms_(threshold_ms) {}

    // Like ui::pump_messages_until, timing each message (and the sent ones that
    // PeekMessage runs) and keeping those above the threshold.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            MSG message{};
            for (;;) {
                const auto peek = Clock::now();
                const BOOL got = ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
                const auto peeked = Clock::now();
                if (milliseconds_between(peek, peeked) > threshold_ms_)
                    record(peek, peeked, 0, nullptr, true);
                if (!got)
                    break;
                if (message.message == WM_QUIT) {
                    ::PostQuitMessage(static_cast<int>(message.wParam));
                    return done();
                }
                ui::dispatch_message(message);
                const auto dispatched = Clock::now();
                if (milliseconds_between(peeked, dispatched) > threshold_ms_)
                    record(peeked, dispatched, message.message, message.hwnd, false);
                // A queue that never runs dry must not hide the moment the wait ends.
                if (done())
                    return true;
            }
            if (done())
                return true;
            const auto now = Clock::now();
            if (now >= deadline)
                return false;
            ::MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
    // Times a piece of work the caller runs on the UI thread itself.
    template <typename F> void timed(const wchar_t* what, F&& work) {
        const auto from = Clock::now();
        work();
        const auto to = Clock::now();
        SlowMessage slow{milliseconds_between(origin_, from), milliseconds_between(from, to), 0, what, false};
        if (slow.ms > threshold_ms_)
            slow_.push_back(slow);
    }
    void print(const char* label) const {
        for (const auto& slow : slow_)
            std::printf("slow %s at_ms=%.0f ms=%.0f message=0x%04X %s window=%ls\n", label, slow.at_ms, slow.ms,
                        slow.message, slow.sent ? "sent" : "posted", slow.window.c_str());
    }
    void clear() { slow_.clear(); origin_ = Clock::now(); }

private:
    void record(Clock::time_point from, Clock::time_point to, UINT message, HWND window, bool sent) {
        wchar_t name[128] = L"";
        if (window)
            ::GetClassNameW(window, name, 128);
        std::wstring text = name;
        if (auto* known = window ? ui::Window::from_handle(window) : nullptr) {
            const char* type = typeid(*known).name();
            text += L"/" + std::wstring(type, type + std::strlen(type));
        }
        slow_.push_back(SlowMessage{milliseconds_between(origin_, from), milliseconds_between(from, to), message,
                                    text, sent});
    }

    double threshold_ms_;
    Clock::time_point origin_ = Clock::now();
    std::vector<SlowMessage> slow_;
};

} // namespace zelk::bench
