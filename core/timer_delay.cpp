/*
 * Implements TimerDelay. Each request travels through the dispatcher to the owner's thread and
 * enables the timer there. The tick disables the timer again and then runs the job.
 */
#include "core/timer_delay.h"

#include <utility>

#include "core/contract.h"
#include "toolkit/timer.h"

namespace zelk {

TimerDelay::TimerDelay(std::uint32_t milliseconds, const ui::Window& owner, std::function<void()> job)
    : TimerDelay(milliseconds, owner, std::move(job), std::make_unique<ui::Timer>()) {}

TimerDelay::TimerDelay(std::uint32_t milliseconds, const ui::Window& owner, std::function<void()> job,
                       std::unique_ptr<ui::ITimer> timer)
    : timer_(std::move(timer)), job_(std::move(job)), dispatcher_(owner) {
    ZELK_PRECONDITION(job_);
    // Captures this. The destructor clears the callback before the timer is destroyed, so no tick
    // can reach a TimerDelay that is gone.
    timer_->on_tick = [this] { on_job_timer(); };
    timer_->set_interval(milliseconds);
}

TimerDelay::~TimerDelay() {
    timer_->on_tick = nullptr;
    timer_->set_enabled(false);
}

void TimerDelay::execute_with_delay() {
    dispatcher_.begin_invoke([this] { execute_with_delay_impl(); });
}

void TimerDelay::execute_with_delay_impl() {
    // Enabling a running timer keeps its period: the first request sets the time.
    timer_->set_enabled(true);
}

void TimerDelay::on_job_timer() {
    // Disabled before the job runs, so a request made by the job enables the timer afresh and
    // starts a full new delay.
    timer_->set_enabled(false);
    if (job_)
        job_();
}

} // namespace zelk
