/*
 * Tests begin_invoke and InvokeDispatcher, which run a callable on the thread that owns a window.
 * On that thread the call runs at once and nullptr comes back. From any other thread the call is
 * posted and a proxy comes back, which completes when the call runs, is cancelled or is dropped.
 * Each test's window belongs to the test thread, so the test posts through on_other_thread and
 * then pumps messages on its own thread to let the calls run. GuiReports swaps in a recording
 * exception report for one test's lifetime.
 */
#include "core/begin_invoke.h"
#include "core/invoke_dispatcher.h"

#include <windows.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/contract_recorder.h"
#include "toolkit/exception_report.h"
#include "toolkit/message_loop.h"
#include "toolkit/window.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

constexpr auto long_wait = 20s;

// Runs f on a fresh thread and returns what it gave. The optional allows result types with no
// default constructor. The join makes the emplaced value visible before it is read, so capturing
// by reference is sound.
template <class F> auto on_other_thread(F f) {
    std::optional<decltype(f())> result;
    std::thread([&] { result.emplace(f()); }).join();
    return *result;
}

// Exceptions that escaped posted calls, recorded instead of shown.
class GuiReports {
public:
    // Keeps the handler it replaces, and the destructor puts that handler back, so one test's
    // recording never reaches another test.
    GuiReports() {
        previous_ = ui::set_exception_report([this](std::exception_ptr e) { reports_.push_back(e); });
    }
    ~GuiReports() { ui::set_exception_report(previous_); }
    const std::vector<std::exception_ptr>& reports() const { return reports_; }

private:
    ui::ExceptionReport previous_;
    std::vector<std::exception_ptr> reports_; // the UI thread is the only writer
};

class Posting : public ::testing::Test {
protected:
    Posting() { window.ensure_handle(); }

    // Pumps the test thread's messages until done holds, or until long_wait runs out, in which
    // case it returns false.
    static bool pump_until(const std::function<bool()>& done) { return ui::pump_messages_until(done, long_wait); }

    // Every call posted before it has been reached once this returns.
    void pump_posted() {
        bool reached = false;
        // The marker is posted from another thread like the calls it follows. Because posts run in
        // the order they were made, reaching the marker means every earlier post has run, been
        // cancelled or been dropped.
        on_other_thread([&] { return begin_invoke(window, [&] { reached = true; }); });
        ASSERT_TRUE(pump_until([&] { return reached; }));
    }

    ui::Window window;
};

TEST_F(Posting, OnTheWindowsOwnThreadTheCallRunsAtOnce) {
    int runs = 0;
    // Called on the window's own thread, the call runs inside begin_invoke itself, and no proxy is
    // made.
    EXPECT_EQ(begin_invoke(window, [&] { ++runs; }), nullptr);
    EXPECT_EQ(runs, 1);
}

TEST_F(Posting, CallsFromOtherThreadsRunInOrderOnTheWindowsThread) {
    std::vector<int> order;
    std::vector<DWORD> threads;
    auto proxies = on_other_thread([&] {
        std::vector<std::shared_ptr<InvokeProxyBase>> posted;
        for (int i = 0; i < 5; ++i)
            posted.push_back(begin_invoke(window, [&, i] {
                order.push_back(i);
                threads.push_back(::GetCurrentThreadId());
            }));
        return posted;
    });
    for (auto& proxy : proxies) {
        ASSERT_NE(proxy, nullptr);
        // The posting thread has already joined, so all five calls sit in the queue, waiting for
        // this thread to pump.
        EXPECT_FALSE(proxy->is_completed()); // nothing is pumped yet
    }
    EXPECT_TRUE(order.empty());

    ASSERT_TRUE(pump_until([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // Every call ran on the pumping thread, which owns the window, and never on the thread that
    // posted it.
    for (auto id : threads)
        EXPECT_EQ(id, ::GetCurrentThreadId());
    for (auto& proxy : proxies)
        EXPECT_TRUE(proxy->is_completed());
}

TEST_F(Posting, ACancelledCallCompletesWithoutRunning) {
    bool ran = false;
    auto proxy = on_other_thread([&] { return begin_invoke(window, [&] { ran = true; }); });
    ASSERT_NE(proxy, nullptr);
    // Cancelling before any pump still lets the queued message complete the proxy, but the
    // callable is skipped.
    proxy->cancel_func();
    ASSERT_TRUE(pump_until([&] { return proxy->is_completed(); }));
    EXPECT_FALSE(ran);
}

TEST_F(Posting, AThrowingCallReachesTheGuiReportAndTheLoopGoesOn) {
    GuiReports gui;
    bool later_ran = false;
    auto proxies = on_other_thread([&] {
        return std::vector{begin_invoke(window, [] { throw std::runtime_error("posted"); }),
                           begin_invoke(window, [&] { later_ran = true; })};
    });
    ASSERT_TRUE(pump_until([&] { return later_ran; }));
    ASSERT_EQ(gui.reports().size(), 1u);
    try {
        std::rethrow_exception(gui.reports()[0]);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "posted");
    }
    // A call that threw does not count as completed, yet the loop goes on to run and complete the
    // next call.
    EXPECT_FALSE(proxies[0]->is_completed());
    EXPECT_TRUE(proxies[1]->is_completed());
}

TEST_F(Posting, AnEmptyCallIsAFailedPreconditionAndPostsNothing) {
    testing::ContractRecorder recorder;
    // An empty callable fails the precondition on the window's own thread as well as from another
    // thread. In both cases nullptr comes back and nothing is queued.
    EXPECT_EQ(begin_invoke(window, {}), nullptr);
    EXPECT_EQ(on_other_thread([&] { return begin_invoke(window, {}); }), nullptr);
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>(2, "[Zelk] Precondition failed. Program terminated.")));
}

TEST_F(Posting, PostsToADestroyedWindowAreDroppedSilently) {
    // The poster is taken while the handle exists, so it outlives the window it targets.
    const ui::Poster poster = window.poster();
    window.destroy();
    bool ran = false;
    // No report may come (the test fails on any), and nothing waits for a handle.
    EXPECT_EQ(on_other_thread([&] { return begin_invoke(poster, [&] { ran = true; }); }), nullptr);
    EXPECT_EQ(begin_invoke(poster, [&] { ran = true; }), nullptr);
    ui::pump_pending_messages();
    EXPECT_FALSE(ran);
}

TEST_F(Posting, CallsQueuedWhenTheWindowIsDestroyedCompleteWithoutRunning) {
    bool ran = false;
    auto proxy = on_other_thread([&] { return begin_invoke(window, [&] { ran = true; }); });
    ASSERT_NE(proxy, nullptr);
    window.destroy();
    // Destroying the window completes a queued proxy at once, without any pumping.
    EXPECT_TRUE(proxy->is_completed());
    ui::pump_pending_messages();
    EXPECT_FALSE(ran);
}

TEST_F(Posting, APostWaitsForAHandleThatComesWithinASecond) {
    ui::Window late;
    bool ran = false;
    std::shared_ptr<InvokeProxyBase> proxy;
    std::atomic<bool> posting{false};
    std::thread poster([&, target = late.poster()] {
        posting = true;
        proxy = begin_invoke(target, [&] { ran = true; });
    });
    while (!posting)
        std::this_thread::yield();
    // The sleep gives the poster time to find no handle and start waiting. If it came later, the
    // post would still pass, but the wait would go untested.
    std::this_thread::sleep_for(50ms); // let the poster reach its wait
    late.ensure_handle();
    poster.join();
    ASSERT_NE(proxy, nullptr);
    ASSERT_TRUE(pump_until([&] { return ran; }));
    EXPECT_TRUE(proxy->is_completed());
}

TEST_F(Posting, AWindowWithoutAHandleAfterTheWaitIsAFailedCheckAndTheCallIsDropped) {
    testing::ContractRecorder recorder;
    ui::Window never;
    DWORD ran_on = 0;
    // The window never gets a handle while the poster waits, so this call takes the whole wait
    // before it gives up.
    EXPECT_EQ(on_other_thread([&, target = never.poster()] {
                  return begin_invoke(target, [&] { ran_on = ::GetCurrentThreadId(); });
              }),
              nullptr);
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"[Zelk] Check failed. Program terminated."}));
    EXPECT_EQ(ran_on, 0u); // above all never on the posting thread
    // Even once a handle appears, the dropped call stays dropped.
    never.ensure_handle();
    ui::pump_pending_messages();
    EXPECT_EQ(ran_on, 0u);
}

TEST_F(Posting, DispatcherRunsAtOnceOnItsThreadAndCancelsPendingCallsWhenDestroyed) {
    int runs = 0;
    // The optional lets the test destroy the dispatcher while its posted calls are still queued.
    std::optional<InvokeDispatcher> dispatcher;
    dispatcher.emplace(window);
    dispatcher->begin_invoke([&] { ++runs; });
    EXPECT_EQ(runs, 1);

    on_other_thread([&] {
        for (int i = 0; i < 3; ++i)
            dispatcher->begin_invoke([&] { ++runs; });
        return 0;
    });
    // Destroying the dispatcher cancels the three pending calls, so pumping afterwards leaves runs
    // at 1.
    dispatcher.reset();
    pump_posted();
    EXPECT_EQ(runs, 1);
}

TEST_F(Posting, DispatcherKeepsPostingAfterEarlierCallsCompleted) {
    InvokeDispatcher dispatcher(window);
    std::vector<int> order;
    for (int round = 0; round < 3; ++round) {
        on_other_thread([&] {
            dispatcher.begin_invoke([&, round] { order.push_back(round); });
            return 0;
        });
        // Each round waits until its own call has run before it posts the next one. Every post
        // therefore comes after an earlier call completed.
        ASSERT_TRUE(pump_until([&] { return order.size() == static_cast<size_t>(round + 1); }));
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// What a posted call holds (a listing, a prepared fill) goes once it ran, was cancelled
// or dropped, though the dispatcher keeps its record of the call.
TEST_F(Posting, WhatACallHoldsIsFreedOnceItRanWasCancelledOrDropped) {
    InvokeDispatcher dispatcher(window);
    const auto held = std::make_shared<int>(0);
    const auto post = [&](InvokeDispatcher& to) {
        on_other_thread([&] {
            // The callable holds a copy of held, so use_count rises while the call is queued and
            // falls back only when the callable is let go.
            to.begin_invoke([held] { ++*held; });
            return 0;
        });
    };
    post(dispatcher);
    ASSERT_TRUE(pump_until([&] { return *held == 1; }));
    EXPECT_EQ(held.use_count(), 1) << "a call that ran";

    {
        InvokeDispatcher cancelled(window);
        post(cancelled);
    }
    pump_posted();
    EXPECT_EQ(held.use_count(), 1) << "a cancelled call";

    {
        ui::Window closing;
        closing.ensure_handle();
        InvokeDispatcher dropped(closing);
        post(dropped);
        // The window is destroyed before the dispatcher goes out of scope, so the window's drop
        // frees the call, not the dispatcher's cancel.
        closing.destroy();
    }
    EXPECT_EQ(held.use_count(), 1) << "a call its window dropped";
    // Only the first call ran: the cancelled call and the dropped call never touched the counter.
    EXPECT_EQ(*held, 1);
}

} // namespace
} // namespace zelk
