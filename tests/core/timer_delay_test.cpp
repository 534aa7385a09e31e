/*
 * Tests TimerDelay, which folds any number of execute_with_delay requests into one run of the job
 * after the delay, on the owner window's thread. Requests from other threads are posted to that
 * thread before the timer is armed. The timer stops at its tick and can be started again by the
 * job. make_manual injects a ManualTimer so the test ticks it by hand, and manual observes it
 * while the delay owns it.
 */
#include "core/timer_delay.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/contract_recorder.h"
#include "toolkit/exception_report.h"
#include "toolkit/message_loop.h"
#include "toolkit/timer.h"
#include "toolkit/window.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

constexpr auto long_wait = 20s;

class TimerDelayTest : public ::testing::Test {
protected:
    TimerDelayTest() { owner.ensure_handle(); }

    // A delay whose timer the test ticks itself.
    std::unique_ptr<TimerDelay> make_manual(std::function<void()> job) {
        auto timer = std::make_unique<ui::ManualTimer>();
        // manual stays valid only while the returned delay lives.
        manual = timer.get();
        return std::make_unique<TimerDelay>(100, owner, std::move(job), std::move(timer));
    }

    // Every call posted to the owner before this is reached when it returns.
    void pump_posted() {
        bool reached = false;
        // Posted from another thread, so the marker queues behind any request a worker has already
        // posted.
        std::thread([&] { owner.post([&] { reached = true; }); }).join();
        ASSERT_TRUE(ui::pump_messages_until([&] { return reached; }, long_wait));
    }

    ui::Window owner;
    ui::ManualTimer* manual = nullptr;
};

TEST_F(TimerDelayTest, RequestsUntilTheTickGiveOneRun) {
    int runs = 0;
    auto delay = make_manual([&] { ++runs; });
    EXPECT_FALSE(manual->enabled()); // not started by construction
    for (int i = 0; i < 10; ++i)
        delay->execute_with_delay();
    EXPECT_TRUE(manual->enabled());
    EXPECT_EQ(runs, 0);
    // tick reports that the timer fired and ran the job. The second tick finds the timer stopped.
    EXPECT_TRUE(manual->tick());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(manual->tick()); // stopped at the tick
    EXPECT_EQ(runs, 1);
}

TEST_F(TimerDelayTest, RequestsFromWorkerThreadsArmTheTimerOnTheUiThread) {
    int runs = 0;
    auto delay = make_manual([&] { ++runs; });
    std::vector<std::thread> workers;
    for (int i = 0; i < 10; ++i)
        workers.emplace_back([&] { delay->execute_with_delay(); });
    for (auto& worker : workers)
        worker.join();
    EXPECT_FALSE(manual->enabled()); // the requests wait for the UI thread
    pump_posted();
    EXPECT_TRUE(manual->enabled());
    EXPECT_TRUE(manual->tick());
    EXPECT_FALSE(manual->tick());
    EXPECT_EQ(runs, 1);
}

TEST_F(TimerDelayTest, ARequestFromTheJobStartsANewDelay) {
    int runs = 0;
    std::unique_ptr<TimerDelay> delay;
    delay = make_manual([&] {
        if (++runs == 1)
            delay->execute_with_delay();
    });
    delay->execute_with_delay();
    EXPECT_TRUE(manual->tick());
    // A request made from inside the job arms the timer again after the tick's stop, and that
    // second run makes no request, so the timer ends disabled.
    EXPECT_TRUE(manual->enabled());
    EXPECT_TRUE(manual->tick());
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(manual->enabled());
}

TEST_F(TimerDelayTest, DestroyedWhileARequestIsOnItsWayTheJobNeverRuns) {
    int runs = 0;
    auto delay = make_manual([&] { ++runs; });
    std::thread([&] { delay->execute_with_delay(); }).join();
    // The request is still queued when the delay goes. Pumping it afterwards must not reach the
    // destroyed delay or start its job.
    delay.reset();
    pump_posted();
    EXPECT_EQ(runs, 0);
}

TEST_F(TimerDelayTest, AnEmptyJobIsAFailedPrecondition) {
    testing::ContractRecorder recorder;
    auto delay = make_manual({});
    delay->execute_with_delay();
    manual->tick();
    // The recorder keeps the test running past the failed precondition, and exactly one message
    // comes.
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"[Zelk] Precondition failed. Program terminated."}));
}

TEST_F(TimerDelayTest, ABurstOfRequestsRunsTheJobOnceAfterTheDelay) {
    using clock = std::chrono::steady_clock;
    int runs = 0;
    std::optional<clock::time_point> ran_at;
    TimerDelay delay(100, owner, [&] {
        ++runs;
        ran_at = clock::now();
    });
    // The whole burst is made before the UI thread arms anything, however slowly the
    // worker runs: the timer cannot fire in between.
    std::thread([&] {
        for (int i = 0; i < 10; ++i)
            delay.execute_with_delay();
    }).join();
    // Taken after the burst but before any pumping. The timer is armed only while pumping, so the
    // run cannot come before first plus the delay.
    const auto first = clock::now();
    ASSERT_TRUE(ui::pump_messages_until([&] { return runs > 0; }, long_wait));
    // Later requests were absorbed: nothing more comes.
    ui::pump_messages_until([] { return false; }, 400ms);
    EXPECT_EQ(runs, 1);
    // A generous lower bound: the job waited for its delay rather than running at once.
    EXPECT_GE(*ran_at - first, 50ms);
}

TEST_F(TimerDelayTest, AThrowingJobReachesTheGuiReportAndTheDelayGoesOn) {
    std::vector<std::exception_ptr> reports;
    auto previous = ui::set_exception_report([&](std::exception_ptr e) { reports.push_back(e); });
    int runs = 0;
    {
        // The first run throws. The second request proves the delay still arms and runs after a
        // job escaped with an exception.
        TimerDelay delay(10, owner, [&] {
            if (++runs == 1)
                throw std::runtime_error("job");
        });
        delay.execute_with_delay();
        ASSERT_TRUE(ui::pump_messages_until([&] { return runs == 1; }, long_wait));
        delay.execute_with_delay();
        ASSERT_TRUE(ui::pump_messages_until([&] { return runs == 2; }, long_wait));
    }
    // The handler is restored before the check, so a failed ASSERT above leaves this test's
    // recorder installed.
    ui::set_exception_report(previous);
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
} // namespace zelk
