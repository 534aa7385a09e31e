#pragma once

// Lives on the UI thread; execute_with_delay may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/invoke_dispatcher.h"

namespace zelk::ui {
class ITimer;
class Window;
} // namespace zelk::ui

namespace zelk {

// Runs a job on the UI thread one delay after the first of any number of requests.
// Requests made while the delay runs are absorbed; a request made by the job itself
// starts a new delay. Not a debounce: later requests never push the run back.
class TimerDelay {
public:
    // The owner is the window whose thread runs the job; the timer is not started.
    TimerDelay(std::uint32_t milliseconds, const ui::Window& owner, std::function<void()> job);
    // With a timer of the caller's choice (a manual one in tests).
    TimerDelay(std::uint32_t milliseconds, const ui::Window& owner, std::function<void()> job,
               std::unique_ptr<ui::ITimer> timer);
    // Requests still on their way to the UI thread are cancelled: the job never runs.
    ~TimerDelay();
    TimerDelay(const TimerDelay&) = delete;
    TimerDelay& operator=(const TimerDelay&) = delete;

    void execute_with_delay();

private:
    void execute_with_delay_impl();
    void on_job_timer();

    std::unique_ptr<ui::ITimer> timer_;
    std::function<void()> job_;
    InvokeDispatcher dispatcher_;
};

} // namespace zelk
