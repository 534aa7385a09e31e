#pragma once

// Lives on the UI thread that constructed it; ticks on that thread.

#include <functional>
#include <memory>

namespace zelk::ui {

// A UI timer: while enabled, on_tick runs on the owner thread once every interval.
// Enabling a timer that is already enabled changes nothing: its running period is
// not restarted (a plain SetTimer would restart it). Changing the interval of a
// running timer starts a new period with the new interval.
class ITimer {
public:
    virtual ~ITimer() = default;

    virtual void set_interval(unsigned milliseconds) = 0;
    virtual unsigned interval() const = 0;
    virtual void set_enabled(bool on) = 0;
    virtual bool enabled() const = 0;

    void start() { set_enabled(true); }
    void stop() { set_enabled(false); }

    // The tick handler; it may stop, restart or destroy its own timer.
    std::function<void()> on_tick;
};

namespace detail {
class TimerHost;
}

// The system timer, on a message-only window shared by the timers of one thread.
// An exception escaping on_tick goes to report_gui_exception; the timer goes on.
class Timer final : public ITimer {
public:
    // Not started; the interval is 100 ms until set.
    Timer();
    ~Timer() override;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void set_interval(unsigned milliseconds) override;
    unsigned interval() const override { return interval_; }
    void set_enabled(bool on) override;
    bool enabled() const override { return enabled_; }

private:
    friend class detail::TimerHost;
    void fire();

    std::shared_ptr<detail::TimerHost> host_;
    unsigned long long id_;
    unsigned interval_ = 100;
    bool enabled_ = false;
};

// A timer for tests: ticks only when told to, and only while enabled.
class ManualTimer final : public ITimer {
public:
    void set_interval(unsigned milliseconds) override { interval_ = milliseconds; }
    unsigned interval() const override { return interval_; }
    void set_enabled(bool on) override { enabled_ = on; }
    bool enabled() const override { return enabled_; }

    // Runs on_tick when enabled; returns whether it ran.
    bool tick();

private:
    unsigned interval_ = 100;
    bool enabled_ = false;
};

} // namespace zelk::ui
