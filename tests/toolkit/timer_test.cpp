/*
 * Tests Timer and ManualTimer. A Timer ticks through the thread's message loop only between start
 * and stop, and a start on a running timer leaves its period alone. A tick may destroy its own
 * timer, and a tick that throws is reported while the timer goes on. ManualTimer ticks only when
 * tick() is called while it is enabled, and tick() returns whether it ticked.
 */
#include "toolkit/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/message_loop.h"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

TEST(Timer, TicksOnItsThreadWhileEnabledOnly) {
    Timer timer;
    timer.set_interval(20);
    int ticks = 0;
    timer.on_tick = [&] {
        EXPECT_TRUE(timer.enabled());
        if (++ticks == 3)
            timer.stop();
    };
    EXPECT_FALSE(timer.enabled());
    // Pumping for 100 ms before start, five intervals long, shows that a timer not yet started
    // never ticks.
    pump_messages_until([] { return false; }, 100ms);
    EXPECT_EQ(ticks, 0);
    timer.start();
    ASSERT_TRUE(pump_messages_until([&] { return ticks == 3; }, 5s));
    // A further 150 ms, several intervals long, confirms that the stop() made inside the third
    // tick held, so the count stays at 3.
    pump_messages_until([] { return false; }, 150ms);
    EXPECT_EQ(ticks, 3);
}

// SetTimer on a running timer restarts its period: enabling every 30 ms a timer of
// 150 ms would then never let it tick.
TEST(Timer, EnablingARunningTimerDoesNotRestartItsPeriod) {
    Timer slow, nagging;
    slow.set_interval(150);
    nagging.set_interval(30);
    int slow_ticks = 0;
    slow.on_tick = [&] { ++slow_ticks; };
    nagging.on_tick = [&] { slow.start(); };
    slow.start();
    nagging.start();
    EXPECT_TRUE(pump_messages_until([&] { return slow_ticks >= 2; }, 10s));
}

TEST(Timer, TickMayDestroyItsOwnTimer) {
    auto timer = std::make_unique<Timer>();
    timer->set_interval(10);
    int ticks = 0;
    timer->on_tick = [&] {
        ++ticks;
        timer.reset();
    };
    timer->start();
    // The wait ends once the unique_ptr is null, so the timer must outlive its own deletion inside
    // the tick.
    ASSERT_TRUE(pump_messages_until([&] { return !timer; }, 5s));
    Timer next; // a new host for this thread works as before
    next.set_interval(10);
    bool next_ticked = false;
    next.on_tick = [&] { next_ticked = true; };
    next.start();
    EXPECT_TRUE(pump_messages_until([&] { return next_ticked; }, 5s));
    // Exactly one tick is expected, because the reset in the first tick left nothing to tick
    // again.
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, ThrowingTickIsReportedAndTheTimerGoesOn) {
    testing::GuiReportRecorder reports;
    Timer timer;
    timer.set_interval(10);
    int ticks = 0;
    timer.on_tick = [&] {
        if (++ticks == 1)
            throw std::runtime_error("tick failure");
    };
    timer.start();
    ASSERT_TRUE(pump_messages_until([&] { return ticks >= 2; }, 5s));
    // Only the first tick threw, so the recorder holds exactly one text.
    EXPECT_EQ(reports.texts(), std::vector<std::string>{"tick failure"});
}

TEST(ManualTimer, TicksOnlyWhileEnabled) {
    ManualTimer timer;
    int ticks = 0;
    timer.on_tick = [&] { ++ticks; };
    EXPECT_FALSE(timer.tick());
    timer.start();
    EXPECT_TRUE(timer.tick());
    timer.stop();
    EXPECT_FALSE(timer.tick());
    EXPECT_EQ(ticks, 1);
}

} // namespace
} // namespace zelk::ui
