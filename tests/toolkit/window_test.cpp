/*
 * Tests Window's cross-thread posting, its message procedure and its thread checks. Posted calls
 * run on the owner thread in posting order and wait for a handle if none exists yet. Each accepted
 * post either runs or has its drop callback run when the window is destroyed, and a Poster taken
 * from the window then reports it closed and refuses new posts. Exceptions from posted calls or
 * handlers go to the report set by GuiReportRecorder or, by default, to the ContractRecorder.
 * Calls from a foreign thread fail a check that set_cross_thread_checks can switch off.
 */
#include "toolkit/window.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/contract_recorder.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/message_loop.h"
#include "toolkit/thread_name.h"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using testing::GuiReportRecorder;

TEST(WindowPosting, CallsFromWorkersRunOnTheOwnerThreadInPostingOrder) {
    Window window;
    window.ensure_handle();
    const DWORD owner = ::GetCurrentThreadId();
    // Each producer has its own list, because order is promised only per producer while the two
    // threads' posts interleave freely.
    std::vector<int> order[2];
    std::atomic<int> wrong_thread{0};
    auto producer = [&](int which) {
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(window.post([&, which, i] {
                // The counter is atomic so that the check still holds, without a race, if a call
                // ever ran on another thread.
                if (::GetCurrentThreadId() != owner)
                    ++wrong_thread;
                order[which].push_back(i);
            }));
    };
    std::thread a(producer, 0), b(producer, 1);
    a.join();
    b.join();
    // Both workers have joined, so all 400 posts are already queued, and pumping here runs them on
    // the owner thread.
    ASSERT_TRUE(pump_messages_until([&] { return order[0].size() + order[1].size() == 400; }, 10s));
    EXPECT_EQ(wrong_thread, 0);
    for (const auto& calls : order)
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(calls[static_cast<size_t>(i)], i);
}

TEST(WindowPosting, PostOnTheOwnerThreadIsQueuedNotRunInPlace) {
    Window window;
    window.ensure_handle();
    bool ran = false;
    ASSERT_TRUE(window.post([&] { ran = true; }));
    // post has returned without running the call, so a post made on the owner thread waits for the
    // message loop.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(pump_messages_until([&] { return ran; }, 5s));
}

TEST(WindowPosting, CallsPostedBeforeTheHandleExistsRunOnceItIsCreated) {
    Window window;
    EXPECT_FALSE(window.is_handle_created());
    std::atomic<bool> posted{false};
    bool ran = false;
    std::thread worker([&] {
        EXPECT_FALSE(window.poster().is_handle_created());
        posted = window.post([&] { ran = true; });
    });
    worker.join();
    ASSERT_TRUE(posted);
    pump_pending_messages();
    // With no handle yet, pumping runs nothing and the call waits in the window until
    // ensure_handle is called.
    EXPECT_FALSE(ran);
    window.ensure_handle();
    EXPECT_TRUE(window.is_handle_created());
    EXPECT_TRUE(pump_messages_until([&] { return ran; }, 5s));
}

TEST(WindowPosting, DestructionDropsQueuedCallsAndRefusesLaterOnes) {
    int ran = 0, dropped = 0, destroyed_events = 0;
    Poster poster;
    {
        Window window;
        window.ensure_handle();
        window.on_destroyed = [&] { ++destroyed_events; };
        poster = window.poster();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(poster.post([&] { ++ran; }, [&] { ++dropped; }));
        // destroy runs the three drop callbacks and raises on_destroyed once. The destructor at
        // the end of the block adds to neither count, as the checks after it show.
        window.destroy();
        EXPECT_FALSE(window.is_handle_created());
        EXPECT_EQ(window.handle(), nullptr);
    }
    EXPECT_EQ(dropped, 3);
    EXPECT_EQ(destroyed_events, 1);
    EXPECT_TRUE(poster.is_closed());
    // A post after destruction is refused, and its drop callback is not run, so dropped stays at
    // 3.
    EXPECT_FALSE(poster.post([&] { ++ran; }, [&] { ++dropped; }));
    pump_pending_messages();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(dropped, 3);
}

// Workers keep posting while the owner destroys the window: every accepted post
// either runs or is dropped, exactly once.
TEST(WindowPosting, EveryAcceptedPostRunsOrIsDroppedExactlyOnce) {
    std::atomic<int> accepted{0}, ran{0}, dropped{0};
    auto window = std::make_unique<Window>();
    window->ensure_handle();
    const Poster poster = window->poster();
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            // Bounded, so a slow owner thread never lets the queue grow without end.
            for (int i = 0; i < 20000 && poster.post([&] { ++ran; }, [&] { ++dropped; }); ++i)
                ++accepted;
        });
    // Waiting for more than 500 runs makes the destruction land while the workers are still
    // posting.
    ASSERT_TRUE(pump_messages_until([&] { return ran > 500; }, 30s));
    // The window is destroyed on the owner thread. Later posts fail, which ends each worker's loop
    // early.
    window.reset();
    for (auto& t : workers)
        t.join();
    pump_pending_messages();
    // accepted counts only posts that returned true, so each of them must end in exactly one of
    // the two callbacks.
    EXPECT_EQ(ran + dropped, accepted);
}

TEST(WindowPosting, WindowNeverCreatedDropsItsCallsOnDestruction) {
    int dropped = 0;
    {
        Window window;
        // No handle is ever made, so the call can only be dropped when the window goes.
        window.post([] { FAIL() << "ran"; }, [&] { ++dropped; });
    }
    EXPECT_EQ(dropped, 1);
}

TEST(WindowPosting, CallThatDestroysTheWindowDropsTheRestOfTheBatch) {
    auto window = std::make_unique<Window>();
    window->ensure_handle();
    std::vector<std::string> log;
    window->post([&] {
        log.push_back("first");
        // Resetting inside the first call destroys the window in the middle of the batch. The
        // second call, already queued, gets its drop callback instead of running.
        window.reset();
    });
    window->post([&] { log.push_back("second ran"); }, [&] { log.push_back("second dropped"); });
    ASSERT_TRUE(pump_messages_until([&] { return log.size() == 2; }, 5s));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second dropped"}));
}

TEST(WindowPosting, ThrowingCallIsReportedAndTheNextCallsStillRun) {
    GuiReportRecorder reports;
    Window window;
    window.ensure_handle();
    bool next_ran = false;
    window.post([] { throw std::runtime_error("posted failure"); });
    window.post([&] { next_ran = true; });
    // The throw in the first call does not stop the second call from running.
    ASSERT_TRUE(pump_messages_until([&] { return next_ran; }, 5s));
    EXPECT_EQ(reports.texts(), std::vector<std::string>{"posted failure"});
}

// Throws on WM_APP and answers 42 to WM_APP + 1. Every other message gets nullopt and so goes on
// to default handling.
class ThrowingWindow final : public Window {
public:
    ThrowingWindow() { ensure_handle(); }
    ~ThrowingWindow() override { destroy(); }

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM, LPARAM) override {
        if (message == WM_APP)
            throw std::logic_error("handler failure");
        if (message == WM_APP + 1)
            return 42;
        return std::nullopt;
    }
};

TEST(WindowProcedure, EscapedExceptionIsReportedAndTheWindowKeepsWorking) {
    GuiReportRecorder reports;
    ThrowingWindow window;
    // The window procedure catches the escaped exception, and the send returns 0.
    EXPECT_EQ(::SendMessageW(window.handle(), WM_APP, 0, 0), 0);
    EXPECT_EQ(reports.texts(), std::vector<std::string>{"handler failure"});
    EXPECT_EQ(::SendMessageW(window.handle(), WM_APP + 1, 0, 0), 42);
    // from_handle still maps the handle to this object after the exception.
    EXPECT_EQ(Window::from_handle(window.handle()), &window);
}

// Without a GuiReportRecorder the exception goes to the default report, which the ContractRecorder
// captures with the exception's type and text in its detail.
TEST(WindowProcedure, DefaultReportNamesTheGuiContextAndTheException) {
    zelk::testing::ContractRecorder recorder;
    ThrowingWindow window;
    ::SendMessageW(window.handle(), WM_APP, 0, 0);
    const auto reports = recorder.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "[Zelk] GUI unhandled exception. Program terminated.");
    EXPECT_NE(reports[0].detail.find("std::logic_error"), std::string::npos) << reports[0].detail;
    EXPECT_NE(reports[0].detail.find("handler failure"), std::string::npos) << reports[0].detail;
}

// A window of any class: its handler counts one kind of message and passes it on.
class CountingWindow final : public Window {
public:
    // Takes any class name, including system classes such as STATIC.
    explicit CountingWindow(const wchar_t* class_name) {
        create_window(0, class_name, L"", WS_POPUP, RECT{0, 0, 50, 20}, nullptr);
    }
    ~CountingWindow() override { destroy(); }
    int counted = 0;

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM, LPARAM) override {
        if (message == WM_SETTEXT)
            ++counted;
        return std::nullopt;
    }
};

// Only forwards, so it stacks a second subclass over the window's own hook.
LRESULT CALLBACK pass_on(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    return ::DefSubclassProc(window, message, wparam, lparam);
}

// The toolkit's own windows take their messages through their class procedure, other
// classes' windows through a subclass, with another subclass on top or not: each
// message reaches the handler once and then the class's own handling.
TEST(WindowProcedure, EachMessageReachesTheHandlerOnceAndThenTheClass) {
    // Four cases are run: each of the two classes, with and without an extra subclass on top.
    for (const wchar_t* class_name : {plain_window_class(), L"STATIC"}) {
        for (const bool another_subclass : {false, true}) {
            SCOPED_TRACE(std::wstring(class_name) + (another_subclass ? L" with another subclass" : L""));
            CountingWindow window(class_name);
            if (another_subclass)
                ASSERT_TRUE(::SetWindowSubclass(window.handle(), &pass_on, 1, 0));
            EXPECT_TRUE(::SetWindowTextW(window.handle(), L"set"));
            // The count must be exactly 1. A handler reached twice, through both the class
            // procedure and the subclass, would count 2.
            EXPECT_EQ(window.counted, 1);
            wchar_t text[8] = {};
            ::GetWindowTextW(window.handle(), text, 8);
            // The text took effect, so the message also reached the class's own handling after
            // on_message returned nullopt.
            EXPECT_STREQ(text, L"set");
            EXPECT_EQ(Window::from_handle(window.handle()), &window);
            if (another_subclass)
                ::RemoveWindowSubclass(window.handle(), &pass_on, 1);
        }
    }
}

TEST(WindowThreads, CallsFromAnotherThreadFailTheCrossThreadCheck) {
    zelk::testing::ContractRecorder recorder;
    Window window;
    bool invoke_required = false;
    std::thread([&] {
        invoke_required = window.invoke_required();
        // From a foreign thread, ensure_handle returns null and creates no handle. The failed
        // check is only recorded, so the test goes on.
        EXPECT_EQ(window.ensure_handle(), nullptr);
    }).join();
    EXPECT_TRUE(invoke_required);
    EXPECT_FALSE(window.invoke_required());
    EXPECT_FALSE(window.is_handle_created());
    EXPECT_EQ(recorder.messages(), std::vector<std::string>{"[Zelk] Check failed. Program terminated."});

    // With checks off, check_owner_thread passes on a foreign thread and nothing more is recorded.
    // Checks are switched back on for the tests that follow.
    set_cross_thread_checks(false);
    std::thread([&] { EXPECT_TRUE(window.check_owner_thread()); }).join();
    set_cross_thread_checks(true);
    EXPECT_EQ(recorder.count(), 1u);
}

// Destroyed on a foreign thread (a failed check): the handle no longer leads to the
// freed object, posters see the window closed, and the owner thread destroys the handle.
TEST(WindowThreads, DestroyedOnAnotherThreadUnhooksItsHandleAndLetsTheOwnerDestroyIt) {
    zelk::testing::ContractRecorder recorder;
    auto window = std::make_unique<Window>();
    const HWND handle = window->ensure_handle();
    const Poster poster = window->poster();
    int ran = 0, dropped = 0, destroyed_events = 0;
    window->on_destroyed = [&] { ++destroyed_events; };
    ASSERT_TRUE(window->post([&] { ++ran; }, [&] { ++dropped; }));
    // Destroyed from a foreign thread, the check fails once, yet the object is still freed and its
    // queued call is dropped.
    std::thread([&] { window.reset(); }).join();
    EXPECT_EQ(recorder.messages(), std::vector<std::string>{"[Zelk] Check failed. Program terminated."});

    EXPECT_EQ(Window::from_handle(handle), nullptr);
    EXPECT_TRUE(poster.is_closed());
    EXPECT_FALSE(poster.post([&] { ++ran; }));
    EXPECT_EQ(dropped, 1);
    // Messages sent meanwhile go to the class procedure only.
    EXPECT_EQ(::SendMessageW(handle, WM_USER, 0, 0), 0);
    // The owner thread's message loop destroys the handle later. The posted call never runs, and
    // on_destroyed is not raised.
    EXPECT_TRUE(pump_messages_until([&] { return !::IsWindow(handle); }, 10s));
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(destroyed_events, 0);
}

TEST(ThreadName, NamesTheCallingThread) {
    std::thread([] { EXPECT_TRUE(set_thread_name(L"Toolkit test worker")); }).join();
}

} // namespace
} // namespace zelk::ui
