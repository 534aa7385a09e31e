#include "toolkit/timer.h"

#include <windows.h>

#include <unordered_map>

#include "core/contract.h"
#include "core/system_error.h"
#include "toolkit/window.h"

namespace zelk::ui {

namespace detail {

// One message-only window per thread carries the system timers of all its Timers.
// Timer ids are never reused, so a late WM_TIMER of a killed timer finds nothing.
class TimerHost final : public Window, public std::enable_shared_from_this<TimerHost> {
public:
    TimerHost() { ensure_handle(); }
    ~TimerHost() override { destroy(); }

    static std::shared_ptr<TimerHost> for_this_thread() {
        thread_local std::weak_ptr<TimerHost> current;
        auto host = current.lock();
        if (!host) {
            host = std::make_shared<TimerHost>();
            current = host;
        }
        return host;
    }

    UINT_PTR add(Timer* timer) {
        const UINT_PTR id = next_id_++;
        timers_.emplace(id, timer);
        return id;
    }
    void remove(UINT_PTR id) { timers_.erase(id); }

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM) override {
        if (message != WM_TIMER)
            return std::nullopt;
        // The tick may destroy the last timer, and with it this host.
        const auto keep_alive = shared_from_this();
        if (const auto it = timers_.find(wparam); it != timers_.end())
            it->second->fire();
        return 0;
    }

private:
    std::unordered_map<UINT_PTR, Timer*> timers_;
    UINT_PTR next_id_ = 1;
};

} // namespace detail

Timer::Timer() : host_(detail::TimerHost::for_this_thread()), id_(host_->add(this)) {}

Timer::~Timer() {
    if (enabled_)
        ::KillTimer(host_->handle(), id_);
    host_->remove(id_);
}

void Timer::set_interval(unsigned milliseconds) {
    if (!ZELK_PRECONDITION(milliseconds > 0))
        return;
    interval_ = milliseconds;
    if (enabled_ && !::SetTimer(host_->handle(), id_, interval_, nullptr))
        throw_last_error();
}

void Timer::set_enabled(bool on) {
    if (!host_->check_owner_thread() || on == enabled_)
        return;
    if (on) {
        if (!::SetTimer(host_->handle(), id_, interval_, nullptr))
            throw_last_error();
    } else {
        ::KillTimer(host_->handle(), id_);
    }
    enabled_ = on;
}

void Timer::fire() {
    if (!enabled_ || !on_tick)
        return;
    // A copy: the handler may destroy this timer while it runs.
    const auto handler = on_tick;
    handler();
}

bool ManualTimer::tick() {
    if (!enabled_ || !on_tick)
        return false;
    const auto handler = on_tick;
    handler();
    return true;
}

} // namespace zelk::ui
