/*
 * Tests the shell change watcher by driving its hidden window in two ways: some tests make the
 * shell broadcast a real directory update and pump this thread's messages until an observer
 * counter moves, while others send the window's notify message directly with a hand-built pair of
 * item ID lists, so the handler runs before the send returns. Each watcher's observer increments a
 * counter, and retrieve_and_clear_changes reads and resets the batched state. The fixture
 * initializes COM before the temporary directory exists, and both live for one test. A fake
 * registrar replaces shell registration to check that a refused registration leaves the live
 * registration and the pending batch as they were.
 */
#include "filesystem/shell_directory_watcher.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/auto_co_initialize.h"
#include "core/worker_thread.h"
#include "core/shell_exception.h"
#include "core/unique_handle.h"
#include "shell/item_id_list.h"
#include "tests/filesystem/temp_directory.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDirectory;

// Upper bound in milliseconds for each wait on a real shell broadcast, and for the worker-thread
// test's event wait.
constexpr ULONGLONG patience_ms = 10000;

// Flattens the batch's names into plain strings so gmock matchers can compare them in order.
std::vector<std::wstring> names(const ShellDirectoryWatcher::ChangesInfo& changes) {
    std::vector<std::wstring> result;
    for (const auto& name : changes.names)
        result.push_back(name.get_name());
    return result;
}

// Dispatches this thread's messages until `done` holds or patience runs out.
bool pump_until(const std::function<bool()>& done) {
    // GetTickCount64 is used so the deadline arithmetic does not wrap around as a 32-bit tick
    // count would.
    const ULONGLONG deadline = ::GetTickCount64() + patience_ms;
    for (;;) {
        MSG message;
        // Drains every queued message before `done` is tested, so the watcher's window procedure
        // has run and its observer has had the chance to bump a counter.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // Tested after each drain, so a condition that already holds returns true without waiting
        // at all.
        if (done())
            return true;
        // MsgWaitForMultipleObjects with no handles sleeps until input arrives or the remaining
        // time passes; with 3000 ms left it waits at most 3000 ms, then the loop drains and tests
        // again.
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    }
}

// The shell delivers the resulting notification asynchronously to every registered window, which
// is why callers follow it with pump_until.
void shell_update_dir(const AbsolutePath& directory) {
    ::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, directory.get_path().c_str(), nullptr);
}

// A parse failure is recorded as a non-fatal expectation, and the ItemIdList then wraps whatever
// pointer came back, starting from null.
ItemIdList parse(const AbsolutePath& path) {
    LPITEMIDLIST list = nullptr;
    EXPECT_EQ(::SHParseDisplayName(path.get_path().c_str(), nullptr, &list, 0, nullptr), S_OK);
    return ItemIdList(list);
}

class ShellDirectoryWatcherTest : public ::testing::Test {
protected:
    // The observer holds `count` by reference, so each test declares its counter before the
    // watcher, which is destroyed first.
    std::unique_ptr<ShellDirectoryWatcher> watch(const AbsolutePath& directory, int& count) {
        return std::make_unique<ShellDirectoryWatcher>(directory, [&count] { ++count; });
    }

    // Sends the shell's message with our own pair of lists, as the shell would.
    static void send(const ShellDirectoryWatcher& watcher, LONG event, LPCITEMIDLIST first,
                     LPCITEMIDLIST second = nullptr) {
        // The window's wParam points at this two-entry array, first item then second, and lParam
        // carries the event; SendMessageW returns only after the handler has run, so the caller
        // can check its effects on the next line.
        LPCITEMIDLIST pair[2] = {first, second};
        ::SendMessageW(watcher.window_handle(), ShellDirectoryWatcherWindow::WM_SHCHANGE_NOTIFY,
                       reinterpret_cast<WPARAM>(pair), event);
    }

    // Declared before `temp`, so COM is initialized first and uninitialized last.
    AutoCoInitialize com;
    TempDirectory temp;
};

// Two broadcasts are sent before any pumping; the second retrieval returning false shows that
// retrieval clears the batch, and the last update must push the count past 1, so a new batch
// notifies again.
TEST_F(ShellDirectoryWatcherTest, UpdateOfTheWatchedDirectoryNotifiesOncePerBatch) {
    int count = 0;
    const auto watcher = watch(temp.path(), count);
    const auto nothing = watcher->retrieve_and_clear_changes();
    EXPECT_FALSE(nothing.entire_directory_changed);
    EXPECT_THAT(nothing.names, IsEmpty());

    shell_update_dir(temp.path());
    shell_update_dir(temp.path());
    ASSERT_TRUE(pump_until([&] { return count > 0; }));
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().entire_directory_changed);
    EXPECT_FALSE(watcher->retrieve_and_clear_changes().entire_directory_changed);

    shell_update_dir(temp.path());
    ASSERT_TRUE(pump_until([&] { return count > 1; }));
}

// A second watcher on the subdirectory tells when the notification has been handed out.
TEST_F(ShellDirectoryWatcherTest, UpdatesOfOtherDirectoriesDoNotCount) {
    testing::make_directory(temp / L"sub");
    int count = 0;
    int sub_count = 0;
    const auto watcher = watch(temp.path(), count);
    const auto sub_watcher = watch(temp / L"sub", sub_count);

    shell_update_dir(temp / L"sub");
    ASSERT_TRUE(pump_until([&] { return sub_count > 0; }));
    // Checked only after the subdirectory's observer ran, so the parent watcher has already been
    // given the same broadcast.
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(watcher->retrieve_and_clear_changes().entire_directory_changed);
}

// Both the watcher and old_marker start on "one"; once the marker fires for an update of "one",
// the broadcast has been dispatched, and `count` staying at 1 shows the moved watcher no longer
// listens there.
TEST_F(ShellDirectoryWatcherTest, FollowsChangeOfDirectory) {
    testing::make_directory(temp / L"one");
    testing::make_directory(temp / L"two");
    int count = 0;
    int marker = 0;
    const auto watcher = watch(temp / L"one", count);
    const auto old_marker = watch(temp / L"one", marker);

    send(*watcher, SHCNE_UPDATEDIR, nullptr);
    EXPECT_EQ(count, 1);
    // Switching directories drops the whole-directory change already pending for "one", as the
    // next line checks.
    watcher->change_directory(temp / L"two");
    EXPECT_FALSE(watcher->retrieve_and_clear_changes().entire_directory_changed);

    shell_update_dir(temp / L"one");
    ASSERT_TRUE(pump_until([&] { return marker > 0; }));
    EXPECT_EQ(count, 1);

    shell_update_dir(temp / L"two");
    ASSERT_TRUE(pump_until([&] { return count > 1; }));
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().entire_directory_changed);
}

// The second send names the same file in other letter case and adds no entry; the third names a
// file inside "sub" and is recorded as "sub". Without a retrieval in between all three fall into
// one batch, so the observer runs once.
TEST_F(ShellDirectoryWatcherTest, ItemUpdatesNameTheirFirstComponentOnce) {
    testing::write_file(temp / L"file1.txt");
    testing::make_directory(temp / L"sub");
    testing::write_file(temp / L"sub\\inner.txt");
    int count = 0;
    const auto watcher = watch(temp.path(), count);

    send(*watcher, SHCNE_UPDATEITEM, parse(temp / L"file1.txt").get());
    EXPECT_EQ(count, 1);
    send(*watcher, SHCNE_NETSHARE, parse(temp / L"FILE1.TXT").get());
    send(*watcher, SHCNE_NETUNSHARE, parse(temp / L"sub\\inner.txt").get());
    EXPECT_EQ(count, 1);

    const auto changes = watcher->retrieve_and_clear_changes();
    EXPECT_FALSE(changes.entire_directory_changed);
    EXPECT_THAT(names(changes), ElementsAre(L"file1.txt", L"sub"));
}

TEST_F(ShellDirectoryWatcherTest, ItemsOutsideRootsPathlessAndNullItemsAreIgnored) {
    TempDirectory elsewhere;
    testing::write_file(elsewhere / L"file.txt");
    int count = 0;
    const auto watcher = watch(temp.path(), count);
    LPITEMIDLIST computer = nullptr;
    // CSIDL_DRIVES is the Computer folder, an item with no file-system path.
    ASSERT_EQ(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
    const ItemIdList computer_list(computer);

    send(*watcher, SHCNE_UPDATEITEM, parse(elsewhere / L"file.txt").get());
    send(*watcher, SHCNE_UPDATEITEM, parse(AbsolutePath(L"C:\\")).get());
    send(*watcher, SHCNE_UPDATEITEM, parse(temp.path()).get());
    send(*watcher, SHCNE_UPDATEITEM, computer_list.get());
    // A null first item is ignored even though the second item names the watched root.
    send(*watcher, SHCNE_UPDATEITEM, nullptr, parse(temp.path()).get());
    ::SendMessageW(watcher->window_handle(), ShellDirectoryWatcherWindow::WM_SHCHANGE_NOTIFY, 0, SHCNE_UPDATEITEM);
    // An event the registration did not ask for, and one with the interrupt bit: not equal.
    send(*watcher, SHCNE_CREATE, parse(elsewhere / L"file.txt").get());
    // The interrupt bit is ORed in, so the event no longer equals SHCNE_UPDATEDIR and is not taken
    // as a directory update.
    send(*watcher, static_cast<LONG>(SHCNE_UPDATEDIR | SHCNE_INTERRUPT), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_THAT(watcher->retrieve_and_clear_changes().names, IsEmpty());
}

TEST_F(ShellDirectoryWatcherTest, AssociationAndImageChangesAskForTheWholeDirectoryAndNewImages) {
    // A fresh watcher per event, sent with null wParam: these events carry no item list, unlike
    // SHCNE_UPDATEITEM, which is ignored without one.
    for (const LONG event : {SHCNE_ASSOCCHANGED, SHCNE_UPDATEIMAGE, SHCNE_UPDATEDIR}) {
        SCOPED_TRACE(event);
        int count = 0;
        const auto watcher = watch(temp.path(), count);
        ::SendMessageW(watcher->window_handle(), ShellDirectoryWatcherWindow::WM_SHCHANGE_NOTIFY, 0, event);
        EXPECT_EQ(count, 1);
        const auto changes = watcher->retrieve_and_clear_changes();
        EXPECT_TRUE(changes.entire_directory_changed);
        EXPECT_EQ(changes.images_changed, event != SHCNE_UPDATEDIR);
    }
}

// The threadsafe style runs the block in a fresh child process; std::_Exit(0) is reached only if
// the throwing observer did not end the process, and exit code 0 then fails the expectation of
// code 1 and the report text.
TEST_F(ShellDirectoryWatcherTest, AFailingObserverGoesToTheThreadReportWhichEndsTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            testing::write_reports_to_stderr();
            const auto watcher = std::make_unique<ShellDirectoryWatcher>(
                temp.path(), [] { throw std::runtime_error("observer failed"); });
            send(*watcher, SHCNE_UPDATEDIR, nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "Thread unhandled exception. Program terminated.\\s+.*observer failed");
}

// As a file list uses it: made on its worker thread, whose idle wait dispatches the messages.
TEST_F(ShellDirectoryWatcherTest, DeliversOnAPumpingWorkerThread) {
    // Both live on the test's stack but are created and destroyed on the worker, because COM
    // initialization is per thread and a window belongs to the thread that made it.
    std::unique_ptr<AutoCoInitialize> worker_com;
    std::unique_ptr<ShellDirectoryWatcher> watcher;
    // Auto-reset event set by the observer; the test thread blocks on it rather than pumping,
    // since the broadcast goes to the worker's window.
    const UniqueKernelHandle notified(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(notified.valid());
    DWORD observer_thread = 0;
    {
        WorkerThread worker(WorkerThread::TimedOutFunc([&] { worker_com = std::make_unique<AutoCoInitialize>(); }));
        // Made inside execute so its window, and the observer call, belong to the worker thread.
        worker.execute(WorkerThread::TimedOutFunc([&] {
            watcher = std::make_unique<ShellDirectoryWatcher>(temp.path(), [&] {
                observer_thread = ::GetCurrentThreadId();
                ::SetEvent(notified.get());
            });
        }));

        shell_update_dir(temp.path());
        EXPECT_EQ(::WaitForSingleObject(notified.get(), static_cast<DWORD>(patience_ms)), WAIT_OBJECT_0);
        bool entire = false;
        // Tears down on the worker in the reverse order of setup: the watcher before COM.
        worker.execute(WorkerThread::TimedOutFunc([&] {
            entire = watcher->retrieve_and_clear_changes().entire_directory_changed;
            watcher.reset();
            worker_com.reset();
        }));
        EXPECT_TRUE(entire);
    }
    // Read after the worker's scope has ended; the observer must have run on the worker, not on
    // the test thread.
    EXPECT_NE(observer_thread, ::GetCurrentThreadId());
}

// Registrations handed out by a fake shell: which are live, and when it refuses.
struct FakeRegistrations {
    // `live` holds the ids handed out and not yet deregistered, `next` is the id the next success
    // returns, and `refusals` counts how many upcoming registrations to refuse.
    std::vector<ULONG> live;
    ULONG next = 1;
    int refusals = 0;
};

class FakeRegistrar final : public IShellChangeRegistrar {
public:
    explicit FakeRegistrar(std::shared_ptr<FakeRegistrations> state) : state_(std::move(state)) {}
    ULONG register_directory(HWND, const AbsolutePath&) override {
        // Each refusal uses up one count and throws before anything is recorded, so a refused call
        // leaves `live` untouched.
        if (state_->refusals > 0) {
            --state_->refusals;
            throw ShellException(ShellException::notify_register_failed);
        }
        state_->live.push_back(state_->next);
        return state_->next++;
    }
    // Removes every copy of the id; an id not in `live` changes nothing.
    void deregister(ULONG id) noexcept override { std::erase(state_->live, id); }

private:
    // Shared with the test, which inspects and edits it after the registrar has been moved into a
    // watcher.
    std::shared_ptr<FakeRegistrations> state_;
};

TEST_F(ShellDirectoryWatcherTest, ARefusedRegistrationChangesNothing) {
    auto state = std::make_shared<FakeRegistrations>();
    state->refusals = 1;
    try {
        ShellDirectoryWatcher refused(temp.path(), {}, std::make_unique<FakeRegistrar>(state));
        ADD_FAILURE() << "no exception";
    } catch (const ShellException& e) {
        EXPECT_EQ(e.get_code(), ShellException::notify_register_failed);
    }

    int count = 0;
    auto watcher = std::make_unique<ShellDirectoryWatcher>(temp.path(), [&] { ++count; },
                                                           std::make_unique<FakeRegistrar>(state));
    // The refused constructor took no id, so the next watcher receives 1.
    EXPECT_THAT(state->live, ElementsAre(1u));
    send(*watcher, SHCNE_UPDATEDIR, nullptr);

    state->refusals = 1;
    EXPECT_THROW(watcher->change_directory(temp / L"other"), ShellException);
    // After the refused change, registration 1 is still the only live one.
    EXPECT_THAT(state->live, ElementsAre(1u));
    // Still the same batch: no second notification, and the pending change is kept.
    send(*watcher, SHCNE_UPDATEDIR, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(watcher->retrieve_and_clear_changes().entire_directory_changed);

    watcher->change_directory(temp / L"other");
    // Once the change succeeds, id 1 is gone and only id 2 is live; the reset below must remove it
    // too.
    EXPECT_THAT(state->live, ElementsAre(2u));
    watcher.reset();
    EXPECT_THAT(state->live, IsEmpty());
}

} // namespace
} // namespace zelk
