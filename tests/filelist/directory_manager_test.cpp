/*
 * Exercises DirectoryManager against fake change and shell monitors, a fake loader platform and a
 * manual job timer, all driven from this thread's message loop. Every test builds its manager
 * through the fixture's make or make_with, which assemble a DirectoryManagerPlatform around the
 * shared WatchControl, FakeLoaderPlatform and shell window slot. Results are read from the shared
 * Rows recorder, which the row model writes to. settle pumps messages and ticks the timer until a
 * condition holds. sync sends a uniquely named selection through the manager's queue and waits for
 * it to be logged, so any work queued before it has reached the rows. Tests hold the fakes at a
 * Latch to push a listing past its wait, and the parameterized suite runs most cases with both a
 * recording row model and MirroredRows.
 */
#include "filelist/directory_manager.h"

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/event_wait_handle.h"

#include "core/system_error.h"
#include "filelist/loader_platform_impl.h"
#include "tests/filelist/fake_loader_platform.h"
#include "tests/filelist/manager_fakes.h"
#include "tests/filelist/mirrored_rows.h"
#include "tests/shell/fake_icon_extraction.h"
#include "toolkit/message_loop.h"
#include "toolkit/timer.h"
#include "toolkit/window.h"

// In kernel32's import library but missing from mingw's headers.
extern "C" __declspec(dllimport) HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);

namespace zelk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeLoaderPlatform;
using testing::Latch;
using testing::Rows;
using testing::TempDirectory;
using testing::WatchControl;

// Column ids used in views: a view holding size_column gives records a size part and starts size
// jobs, and one holding modified_column gives them a time part, as the tests below check.
constexpr ColumnId modified_column = 1001;
constexpr ColumnId size_column = 2001;
// Long enough for any listing here to finish in time, short where a test waits it out.
constexpr std::uint32_t short_wait = 300;
// Solid colours painted into the shell's file icon, one per case, so the pixel read back from a
// row tells which picture it holds.
constexpr std::uint32_t red = argb(255, 255, 0, 0);
constexpr std::uint32_t green = argb(255, 0, 255, 0);
constexpr std::uint32_t blue = argb(255, 0, 0, 255);
constexpr std::uint32_t white = argb(255, 255, 255, 255);

// Only the columns and the sort column are set; every other view field keeps its default, and the
// sort column need not be among the columns.
PresentationParameters view_with(std::vector<ColumnId> columns, std::optional<ColumnId> sort = std::nullopt) {
    PresentationParameters view;
    view.columns = std::move(columns);
    view.sort_column = sort;
    return view;
}

// Threads of this process whose name holds `text`: the manager's worker and the loader's
// threads name themselves after their directory. Counting all threads would count the
// platform's own pool threads too, which come and go with the load of the machine.
int threads_named_after(const std::wstring& text) {
    // The snapshot holds every thread on the machine (the process argument is ignored for
    // threads), so each entry is filtered by its owning process below.
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId())
            continue;
        // Threads that cannot be opened, or that report no description, are skipped and not
        // counted.
        const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr)
            continue;
        PWSTR name = nullptr;
        // GetThreadDescription allocates the string it returns, and the caller frees it with
        // LocalFree, which is why the free sits inside this branch.
        if (SUCCEEDED(::GetThreadDescription(thread, &name)) && name) {
            if (std::wstring(name).find(text) != std::wstring::npos)
                ++count;
            ::LocalFree(name);
        }
        ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
    // Counts a thread once even if the text occurs in its name more than once; zero means no
    // thread of the manager or its loader is left for that directory.
    return count;
}

// Records one late completion and lets the test wait for it.
struct DirectoryOutcome {
    // Guards every field below, since the completion runs on whatever thread the manager calls it
    // from while the test reads the fields on the UI thread.
    std::mutex mutex;
    std::condition_variable done;
    bool called = false;
    // Counts every call, unlike called, so a completion run twice could be detected.
    int calls = 0;
    std::exception_ptr failure;
    std::optional<AbsolutePath> shown;
    // Starts true, so a check that it is false passes only after a completion ran and found the
    // manager no longer waiting.
    bool waiting_inside = true;

    // The manager pointer is captured by reference and read at call time, so the completion sees
    // the current manager even if it was swapped after the completion was made.
    DirectoryManager::DirectoryCompletion completion(DirectoryManager*& manager) {
        return [this, &manager](std::exception_ptr f, const AbsolutePath& path) {
            // Read before taking the lock so that the manager's own call does not run under this
            // struct's mutex; the value records whether the manager still reported waiting while
            // it ran the completion.
            const bool waiting = manager->is_waiting();
            std::lock_guard lock(mutex);
            called = true;
            ++calls;
            failure = f;
            // Records the directory the manager reports as shown, which after a failed change is
            // the directory it went back to, not the target.
            shown = path;
            waiting_inside = waiting;
        };
    }
    // Locked so a read on the UI thread sees a write made on another thread.
    bool was_called() {
        std::lock_guard lock(mutex);
        return called;
    }
};

// The rows a manager drives: a recorder, or the program's own row model, which prepares
// its fills on the worker and checks every record against its columns.
enum class RowsKind { recording, program };

// Shared set-up for every test: it owns the fakes the manager's platform is built from, the
// recorder the rows write to, and the manager itself.
class DirectoryManagerTest : public ::testing::Test {
protected:
    // The list window needs a handle before a manager is built on it.
    DirectoryManagerTest() { list.ensure_handle(); }
    // Ends the manager in the destructor's body, before any member is destroyed, so its worker and
    // loader stop while the fakes and rows they use still exist.
    ~DirectoryManagerTest() override { manager.reset(); }

    // Each factory holds the shared WatchControl, so a test can script and fire the monitor's
    // events after the manager was built. wait sets both the wait for opening a directory and the
    // wait for its listing.
    DirectoryManagerPlatform fake_platform(std::uint32_t wait) {
        DirectoryManagerPlatform platform;
        // Copies the shared pointer into the factory, so every watcher it makes keeps the
        // WatchControl alive and uses its scripted lister.
        platform.make_directory_watcher = [watch = watch](const AbsolutePath& directory,
                                                           DirectoryWatcher::Observer observer, bool track,
                                                           const ListingChunks& take,
                                                           const std::function<void()>& watching) {
            return std::make_unique<DirectoryWatcher>(directory, std::move(observer), track, take,
                                                      std::make_unique<testing::FakePlatformWatcher>(watch),
                                                      testing::controlled_lister(watch), watching);
        };
        // shell_failure is checked on each call, so setting it in the middle of a test makes the
        // next directory change fail when it sets up its shell monitor.
        platform.make_shell_watcher = [this](const AbsolutePath& directory, ShellDirectoryWatcher::Observer observer) {
            if (shell_failure)
                std::rethrow_exception(shell_failure);
            return std::make_unique<ShellDirectoryWatcher>(directory, std::move(observer),
                                                           std::make_unique<testing::FakeShellRegistrar>(shell_window));
        };
        platform.loader_platform = loader;
        auto timer = std::make_unique<ui::ManualTimer>();
        // Kept so settle and sync can tick the timer after its ownership moves into the platform
        // and then into the manager.
        timer_ = timer.get();
        platform.job_timer = std::move(timer);
        platform.wait_milliseconds = wait;
        platform.listing_wait_milliseconds = wait;
        return platform;
    }

    // By default the manager waits 2000 ms for a listing and starts with change monitoring on.
    void make(const AbsolutePath& path, const PresentationParameters& view = {}, std::uint32_t wait = 2000,
              bool monitor = true, DirectoryManager::Completion init_completed = {}) {
        make_with(fake_platform(wait), path, view, monitor, std::move(init_completed));
    }
    void make_with(DirectoryManagerPlatform platform, const AbsolutePath& path, const PresentationParameters& view,
                   bool monitor = true, DirectoryManager::Completion init_completed = {}) {
        // A platform built without a job timer, such as the default one the real-monitor test
        // uses, still gets a ManualTimer so settle can drive its batches.
        if (!platform.job_timer) {
            auto timer = std::make_unique<ui::ManualTimer>();
            timer_ = timer.get();
            platform.job_timer = std::move(timer);
        }
        // The previous manager ends before the new one is built, so tests that loop over cases
        // never have two managers on the same fakes.
        manager.reset();
        std::unique_ptr<IRowModel> row_model;
        // The program's row model is given the fake list control and the directory, the recorder
        // only the rows and the view; both write to the same Rows.
        if (rows_kind == RowsKind::program)
            row_model = std::make_unique<testing::MirroredRows>(rows, list_control, path, view);
        else
            row_model = std::make_unique<testing::RecordingRows>(rows, view);
        manager = std::make_unique<DirectoryManager>(path, false, monitor, list, std::move(row_model), view,
                                                     PicturesToIconInfo(), std::move(init_completed),
                                                     std::move(platform));
        // Kept for DirectoryOutcome, whose completions read the manager through a reference to
        // this pointer.
        raw = manager.get();
    }

    // Runs posted calls and the presenter's batches until `done` holds.
    bool settle(const std::function<bool()>& done) {
        // Each pass ticks the manual timer, so batches the manager queued on it run as well as
        // posted messages; gives up with false after 20 seconds.
        return ui::pump_messages_until(
            [&] {
                timer_->tick();
                return done();
            },
            20s);
    }
    // Everything the worker queued before this has reached the rows.
    void sync() {
        // The counter makes every marker new, so an earlier sync's log line can never satisfy this
        // one. The selected path does not exist; only its log line matters.
        const std::string marker = "select sync" + std::to_string(++syncs_);
        // The selection queues behind whatever the worker already queued, as the first test shows,
        // so it reaches the rows after them.
        manager->set_selection_and_focus_if_in_list(dir.path(L"sync" + std::to_wstring(syncs_)));
        ASSERT_TRUE(settle([&] { return rows->logged(marker); }));
        // One more tick runs any batch queued on the timer while the marker was on its way.
        timer_->tick();
    }
    // Lists "old.txt" and "sub" (holding "new.txt"), waiting briefly for later jobs.
    void list_old_with_sub() {
        dir.write(L"old.txt", 1);
        dir.make_directory(L"sub");
        dir.write(L"sub\\new.txt", 1);
        // short_wait lets a test hold a later listing at a latch so its call returns before the
        // listing ends.
        make(dir.path(), {}, short_wait);
        sync();
    }
    // Lists "a.txt" and "b.txt" with the first icon held until a listing drops the loader's
    // work (which waits for the icon being made).
    void list_with_a_held_icon() {
        dir.write(L"a.txt", 1);
        dir.write(L"b.txt", 1);
        // Shared so the loader's callback, which runs on a loader thread and may outlive this
        // method, keeps the flag alive.
        auto loading = std::make_shared<std::atomic<bool>>(false);
        loader->before_icon = [this, loading](const std::wstring&) {
            *loading = true;
            // Every icon the loader makes parks here until held_icon is opened.
            held_icon.arrive_and_wait();
        };
        DirectoryManagerPlatform platform = fake_platform(2000);
        // Opening the latch when the loader's work is dropped keeps a drop from waiting for ever
        // on the parked icon.
        platform.loader_work_dropping = [this] { held_icon.open(); };
        // Waits 2000 ms, so a change or refresh in these tests fails or finishes inside its call.
        make_with(std::move(platform), dir.path(), {});
        // The icon jobs are queued once the rows have the listing.
        ASSERT_TRUE(settle([&] { return loading->load(); }));
    }
    // True when every named row got at least one icon update; names are looked up in lower case,
    // and a name never updated counts as zero.
    bool all_icons_arrived(const std::vector<std::wstring>& names) {
        return std::all_of(names.begin(), names.end(),
                           [&](const std::wstring& name) { return rows->icon_updates[lower_string(name)] > 0; });
    }

    // Set before make by the parameterized fixture; the plain fixture always uses the recorder.
    RowsKind rows_kind = RowsKind::recording;
    TempDirectory dir;
    ui::Window list;
    ui::FakeListView list_control;
    // Shared with the row model. Tests that loop over cases swap in a fresh Rows before each make,
    // so the log holds one case only.
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    // The monitor's script: callbacks run at start, at each listing and at each chunk, and the
    // events fired into the watcher.
    std::shared_ptr<WatchControl> watch = std::make_shared<WatchControl>();
    std::shared_ptr<FakeLoaderPlatform> loader = std::make_shared<FakeLoaderPlatform>();
    // Filled by the fake shell registrar with the window that receives shell notifications, so
    // tests can post to it.
    std::shared_ptr<std::atomic<HWND>> shell_window = std::make_shared<std::atomic<HWND>>(nullptr);
    // Set by a test to make the next shell monitor creation throw.
    std::exception_ptr shell_failure;
    ui::ManualTimer* timer_ = nullptr;
    // Outlives the manager, whose loader may still pass through it.
    Latch held_icon;
    std::unique_ptr<DirectoryManager> manager;
    DirectoryManager* raw = nullptr;
    // Counts sync calls so each marker is unique.
    int syncs_ = 0;
};

// GetParam chooses the row model before any manager is made.
class DirectoryManagerRowsTest : public DirectoryManagerTest, public ::testing::WithParamInterface<RowsKind> {
protected:
    DirectoryManagerRowsTest() { rows_kind = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Rows, DirectoryManagerRowsTest, ::testing::Values(RowsKind::recording, RowsKind::program),
                         [](const ::testing::TestParamInfo<RowsKind>& info) {
                             // Names the two instantiations after the row model they use.
                             return info.param == RowsKind::program ? "ProgramRows" : "RecordingRows";
                         });

TEST_P(DirectoryManagerRowsTest, ListsWithDefaultIconsThenRealIconsSizesAndTheDotSummary) {
    dir.write(L"a.txt", 10);
    dir.write(L"b.txt", 20);
    dir.write(L"c.txt", 30);
    dir.make_directory(L"d1");
    dir.make_directory(L"d2");
    dir.write(L"d1\\inner.bin", 5);
    // The loader reads d1 from this fake entry of 100 bytes, not from the 5 byte file on disk, so
    // d1's size of 100 below can only come from the size job.
    loader->add_directory(dir.text(L"d1"), {[] {
                              FindFileData data{FileName(L"inner.bin")};
                              data.size = 100;
                              return data;
                          }()});

    // Sizes are shown, so records carry a size part and size jobs run for the subdirectories.
    make(dir.path(), view_with({size_column}));
    manager->set_selection_and_focus_if_in_list(dir.path(L"b.txt"));
    // Waits for the selection, which is queued behind the first listing, so the listing's fill is
    // already logged.
    ASSERT_TRUE(settle([&] { return rows->logged("select"); }));
    // The selection was queued behind the first listing.
    EXPECT_THAT(rows->lines("fill"), ElementsAre("fill(a.txt,b.txt,c.txt,d1,d2)"));
    EXPECT_EQ(rows->log.front(), "fill(a.txt,b.txt,c.txt,d1,d2)");

    const InitialFileInfo* a = rows->find(L"a.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(static_cast<bool>(a->icon)); // the default icon of its kind
    ASSERT_TRUE(a->parameters.size);
    EXPECT_EQ(a->parameters.size->size, 10u);
    EXPECT_EQ(a->parameters.size->state, SIZE_LOADING_FINISHED);
    EXPECT_FALSE(a->parameters.time);

    // Files are summed, subdirectories counted only.
    ASSERT_TRUE(rows->dot && rows->dot->size);
    const FileParameters::Size dot = *rows->dot->size;
    // 10 + 20 + 30 = 60 from the three files; d1 and d2 add no bytes, only to the directory count.
    EXPECT_EQ(dot.size, 60u);
    // The expected on-disk total is 4096 per file for the three small files.
    EXPECT_EQ(dot.size_on_disk, 3u * 4096u);
    EXPECT_EQ(dot.files, 3u);
    EXPECT_EQ(dot.directories, 2u);
    EXPECT_EQ(dot.state, SIZE_LOADING_FINISHED);
    EXPECT_FALSE(rows->dot->time);

    // The real icons and both directory sizes arrive later, from the loader, after the fill with
    // default icons.
    ASSERT_TRUE(settle([&] {
        const auto* d1 = rows->find(L"d1");
        const auto* d2 = rows->find(L"d2");
        return all_icons_arrived({L"a.txt", L"b.txt", L"c.txt", L"d1", L"d2"}) && d1->parameters.size->state == 2 &&
               d2->parameters.size->state == 2;
    }));
    EXPECT_EQ(rows->find(L"d1")->parameters.size->size, 100u);
    // d2 has no fake entry in the loader, so its size finishes at zero.
    EXPECT_EQ(rows->find(L"d2")->parameters.size->size, 0u);
    // Directory sizes leave the "." row alone.
    EXPECT_EQ(rows->dot->size->size, 60u);
    // misfit_dots counts "." rows whose parts did not fit the columns shown; it must stay at zero.
    EXPECT_EQ(rows->misfit_dots, 0);
}

TEST_F(DirectoryManagerTest, EmptyDirectoryDestroyedAtOnceWithItsPostsPending) {
    // Repeated: destruction meets the worker, the loader and the posts at different points.
    for (int i = 0; i < 5; ++i) {
        // Both optional columns are shown, so the destroyed manager had size and time work pending
        // as well as the listing.
        make(dir.path(), view_with({size_column, modified_column}));
        manager.reset();
    }
    // Nothing posted by any of the five managers reached the rows after its destruction.
    EXPECT_TRUE(rows->log.empty());
}

TEST_P(DirectoryManagerRowsTest, RecordsCarryOnlyThePartsTheViewNeeds) {
    dir.write(L"f.txt", 7);
    dir.make_directory(L"sub");
    struct Case {
        const char* name;
        PresentationParameters view;
        bool time;
        bool size;
    };
    // Each case shows which parts records and the "." row must carry for one view.
    const Case cases[] = {
        {"no optional column", view_with({}), false, false},
        {"time column", view_with({modified_column}), true, false},
        // A saved view may sort by a column it does not show.
        {"sorted by a hidden size column", view_with({}, size_column), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder per case, so "sizes" from an earlier case cannot satisfy a later one.
        rows = std::make_shared<Rows>();
        make(dir.path(), c.view);
        // Waits for the icons so the listing has fully reached the rows before the parts are
        // checked.
        ASSERT_TRUE(settle([&] { return all_icons_arrived({L"f.txt", L"sub"}); }));
        sync();
        for (const std::wstring name : {L"f.txt", L"sub"}) {
            const InitialFileInfo* record = rows->find(name);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->parameters.time.has_value(), c.time);
            EXPECT_EQ(record->parameters.size.has_value(), c.size);
        }
        ASSERT_TRUE(rows->dot);
        EXPECT_EQ(rows->dot->time.has_value(), c.time);
        EXPECT_EQ(rows->dot->size.has_value(), c.size);
        // Size jobs only when sizes are shown.
        if (c.size)
            ASSERT_TRUE(settle([&] { return rows->logged("sizes"); }));
        else
            EXPECT_FALSE(rows->logged("sizes"));
        // Ends this case's manager before the next make.
        manager.reset();
    }
}

TEST_F(DirectoryManagerTest, InitFailureWithinTheWaitThrowsAndTearsDownOnTheWorker) {
    dir.write(L"a.txt", 1);
    // Fails after the loader and the change monitor were made.
    shell_failure = std::make_exception_ptr(SystemError(ERROR_ACCESS_DENIED));
    try {
        make(dir.path());
        FAIL() << "no failure";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.error_code(), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    }
    // The monitor was stopped exactly once, and not on this thread, so the teardown ran on the
    // worker.
    EXPECT_EQ(watch->stops, 1);
    EXPECT_NE(watch->stop_thread, ::GetCurrentThreadId());
    // The worker and the loader's four threads are gone.
    EXPECT_EQ(threads_named_after(dir.path().get_path()), 0);
}

TEST_F(DirectoryManagerTest, LateInitFailureReachesTheCompletionAndLaterCallsFailAtOnce) {
    Latch latch;
    // The monitor's start parks the worker, so the manager's short wait runs out while the start
    // is still pending.
    watch->set_on_start([&](const std::wstring&) { latch.arrive_and_wait(); });
    std::mutex mutex;
    std::exception_ptr failure;
    bool completed = false;
    // The directory does not exist, so the held start fails once released; the failure can only
    // arrive through the completion, since the constructor already returned.
    make(dir.path(L"missing"), {}, short_wait, true, [&](std::exception_ptr f) {
        std::lock_guard lock(mutex);
        failure = f;
        completed = true;
    });
    // The constructor returned on its wait while the worker is still in the start.
    EXPECT_TRUE(manager->is_waiting());
    EXPECT_GE(threads_named_after(dir.path().get_path()), 1); // the worker, held in the start
    latch.open();
    ASSERT_TRUE(settle([&] {
        std::lock_guard lock(mutex);
        return completed;
    }));
    EXPECT_THROW(std::rethrow_exception(failure), SystemError);
    EXPECT_FALSE(manager->is_waiting());
    // The worker has ended: a timed call throws the start's failure without waiting.
    EXPECT_THROW(manager->change_directory(dir.path(), {}), SystemError);
    // Dropped without a throw: a selection returns at once and has nothing to report.
    manager->set_selection_and_focus_if_in_list(dir.path(L"x")); // dropped
    manager.reset();
    // No loader thread outlived the failed start.
    EXPECT_EQ(threads_named_after(dir.path().get_path()), 0);
}

TEST_P(DirectoryManagerRowsTest, ChangeFailingWithinTheWaitThrowsKeepsTheListAndItsPendingIcons) {
    list_with_a_held_icon();

    DirectoryOutcome outcome;
    // The 2000 ms wait is long enough for the failure to come back through the call, so the
    // completion is not used.
    EXPECT_THROW(manager->change_directory(dir.path(L"missing"), outcome.completion(raw)), SystemError);
    // The sync shows that no "cd" reached the rows even after everything queued had arrived.
    sync();
    EXPECT_FALSE(rows->logged("cd"));
    EXPECT_THAT(rows->names(), ElementsAre(L"a.txt", L"b.txt"));

    // A directory that does not open leaves the old listing's work where it was: the held
    // icon was never dropped, and goes on once let go.
    held_icon.open();
    // The old listing's icons still come.
    EXPECT_TRUE(settle([&] { return all_icons_arrived({L"a.txt", L"b.txt"}); }));
    // The failure came through the throw, so the completion is never called as well.
    EXPECT_FALSE(outcome.was_called());
}

// A refresh whose listing breaks off part-way: the rows, the monitor and the icons still
// to come stay those of the listing shown.
TEST_P(DirectoryManagerRowsTest, ARefreshFailingPartWayKeepsTheRowsTheMonitorAndThePendingIcons) {
    list_with_a_held_icon();

    auto entries = std::make_shared<std::atomic<int>>(0);
    // Throws on the second entry listed, so the refresh breaks off after the first entry.
    watch->set_on_chunk([entries](const std::wstring&, const FindFileData&) {
        if (++*entries == 2)
            throw SystemError(ERROR_UNEXP_NET_ERR);
    });
    // The failure comes back through the refresh call itself, within the 2000 ms wait.
    EXPECT_THROW(manager->refresh([] {}), SystemError);
    // Cleared so later listings in this test run normally.
    watch->set_on_chunk({});
    sync();
    EXPECT_FALSE(rows->logged("refresh"));
    EXPECT_THAT(rows->names(), ElementsAre(L"a.txt", L"b.txt"));
    EXPECT_TRUE(settle([&] { return all_icons_arrived({L"a.txt", L"b.txt"}); }));
    dir.write(L"later.txt", 1);
    // The change shows, so the monitor still watches the directory after the failed refresh.
    watch->fire_created(L"later.txt");
    ASSERT_TRUE(settle([&] { return rows->find(L"later.txt") != nullptr; }));
}

// The old directory's icons and sizes are not made beside the new directory's listing.
TEST_P(DirectoryManagerRowsTest, TheOldDirectorysLoaderWorkIsDroppedBeforeTheNewOneIsListed) {
    dir.write(L"a.txt", 1);
    dir.make_directory(L"sub");
    dir.write(L"sub\\b.txt", 1);
    // Guards order, which the drop callback and the listing callback fill from other threads.
    std::mutex mutex;
    std::vector<std::string> order;
    const auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    DirectoryManagerPlatform platform = fake_platform(2000);
    // The loader's work being dropped is noted in the same order list as each listing.
    platform.loader_work_dropping = [&] { note("drop"); };
    make_with(std::move(platform), dir.path(), view_with({size_column}));
    sync();
    watch->set_on_list([&](const std::wstring& path) { note("list " + testing::narrow(path)); });
    // Goes down into sub and back up, so the order is checked both ways.
    for (const auto& [target, name] : {std::pair{dir.path(L"sub"), "sub"}, std::pair{dir.path(), "parent"}}) {
        SCOPED_TRACE(name);
        {
            std::lock_guard lock(mutex);
            order.clear();
        }
        // With a 2000 ms wait the call returns once the listing is under way, so both entries are
        // noted by now.
        manager->change_directory(target, {});
        std::lock_guard lock(mutex);
        ASSERT_GE(order.size(), 2u);
        EXPECT_EQ(order[0], "drop");
        // rfind at position 0 checks that the second entry starts with "list ".
        EXPECT_EQ(order[1].rfind("list ", 0), 0u);
    }
}

TEST_P(DirectoryManagerRowsTest, SlowChangeShowsTheSpecialRowsThenTheNewListing) {
    dir.write(L"top.txt", 1);
    dir.make_directory(L"sub");
    dir.write(L"sub\\y.txt", 2);
    dir.write(L"sub\\z.txt", 3);
    // Both optional columns are shown, so the waiting "." row must carry empty size and time
    // parts.
    make(dir.path(), view_with({size_column, modified_column}), short_wait);
    sync();

    Latch listing;
    watch->set_on_list([&](const std::wstring& path) {
        // Only the listing of sub is held; earlier listings pass.
        if (path.ends_with(L"\\sub"))
            listing.arrive_and_wait();
    });
    DirectoryOutcome outcome;
    // The short wait runs out while the listing of sub is held, so the call returns with the
    // change still running.
    manager->change_directory(dir.path(L"sub"), outcome.completion(raw));
    EXPECT_TRUE(manager->is_waiting());
    // The rows already show the new directory, empty, while its listing runs.
    EXPECT_EQ(rows->log.back(), "cd sub()");
    ASSERT_TRUE(rows->dot && rows->dot->size && rows->dot->time);
    // The "." row of a waiting directory holds default, all-zero size and time parts.
    EXPECT_EQ(*rows->dot->size, FileParameters::Size{});
    EXPECT_EQ(*rows->dot->time, FileParameters::Time{});

    listing.open();
    ASSERT_TRUE(settle([&] { return outcome.was_called() && rows->logged("cd sub(y.txt,z.txt)"); }));
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.shown, dir.path(L"sub"));
    // The completion ran only after the manager stopped reporting a wait.
    EXPECT_FALSE(outcome.waiting_inside);
    EXPECT_EQ(rows->directory, dir.path(L"sub"));
    EXPECT_EQ(rows->misfit_dots, 0);
}

// A long listing holds the UI thread only until the directory is open: a new list and a
// refresh go on late, as a change of directory does, and their rows come afterwards.
TEST_P(DirectoryManagerRowsTest, NewListAndRefreshWaitOnlyUntilTheDirectoryIsOpen) {
    dir.write(L"a.txt", 1);
    const auto open_only = [&] {
        // The 60 s wait would hold the thread for the whole held listing; a listing wait of zero
        // makes each call return once the directory is open.
        DirectoryManagerPlatform platform = fake_platform(60000);
        platform.listing_wait_milliseconds = 0;
        return platform;
    };
    // A directory that does not open still fails in place.
    EXPECT_THROW(make_with(open_only(), dir.path(L"missing"), {}), SystemError);

    Latch listing;
    watch->set_on_list([&](const std::wstring&) { listing.arrive_and_wait(); });
    std::atomic<bool> listed = false;
    std::exception_ptr init_failure;
    // The held listing leaves the constructor waiting; its end reaches the init completion with no
    // failure.
    make_with(open_only(), dir.path(), {}, true, [&](std::exception_ptr failure) {
        init_failure = failure;
        listed = true;
    });
    EXPECT_TRUE(manager->is_waiting());
    EXPECT_FALSE(rows->logged("fill"));
    listing.open();
    ASSERT_TRUE(settle([&] { return listed && rows->logged("fill(a.txt)"); }));
    EXPECT_FALSE(init_failure);
    EXPECT_FALSE(manager->is_waiting());

    dir.write(L"b.txt", 2);
    Latch relisting;
    watch->set_on_list([&](const std::wstring&) { relisting.arrive_and_wait(); });
    std::atomic<bool> refreshed = false;
    // The refresh returns while the listing is held at its start, and the rows keep the old
    // listing until it ends.
    manager->refresh([&] { refreshed = true; });
    EXPECT_TRUE(manager->is_waiting());
    EXPECT_FALSE(rows->logged("refresh"));
    EXPECT_THAT(rows->names(), ElementsAre(L"a.txt"));
    relisting.open();
    ASSERT_TRUE(settle([&] { return refreshed && rows->logged("refresh(a.txt,b.txt)"); }));
    EXPECT_FALSE(manager->is_waiting());
}

TEST_P(DirectoryManagerRowsTest, LateFailureBehindASlowChangeRestoresTheDirectoryTheWorkerLists) {
    dir.write(L"top.txt", 1);
    dir.make_directory(L"slow");
    dir.make_directory(L"slow\\inside");
    // The loader's fake entry for slow\inside gives it a size of 7 bytes, checked at the end.
    loader->add_directory(dir.text(L"slow\\inside"), {[] {
                              FindFileData data{FileName(L"f")};
                              data.size = 7;
                              return data;
                          }()});
    make(dir.path(), view_with({size_column}), short_wait);
    sync();

    Latch listing;
    watch->set_on_list([&](const std::wstring& path) {
        if (path.ends_with(L"\\slow"))
            listing.arrive_and_wait();
    });
    DirectoryOutcome to_slow;
    DirectoryOutcome to_bad;
    // The held listing of slow outlasts the short wait, so the call returns with the change
    // running.
    manager->change_directory(dir.path(L"slow"), to_slow.completion(raw));
    // Queued behind the slow change, so it times out as well, then fails late.
    manager->change_directory(dir.path(L"bad"), to_bad.completion(raw));
    // The rows already show bad, empty, while its change waits behind the slow one.
    EXPECT_EQ(rows->log.back(), "cd bad()");

    watch->set_on_list({});
    listing.open();
    ASSERT_TRUE(settle([&] { return to_bad.was_called(); }));
    // The slow change succeeded; only the change into bad failed.
    EXPECT_FALSE(to_slow.failure);
    EXPECT_THROW(std::rethrow_exception(to_bad.failure), SystemError);
    // The rows, the path for the view and the loader all follow the worker's directory.
    EXPECT_EQ(to_bad.shown, dir.path(L"slow"));
    // Waits until the rows leave bad's empty listing and show slow's entry.
    ASSERT_TRUE(settle([&] { return rows->logged("cd slow(inside)") && rows->log.back() != "cd bad()"; }));
    EXPECT_EQ(rows->directory, dir.path(L"slow"));
    // bad stays as the selection in the slow directory's rows.
    EXPECT_EQ(rows->selected, dir.path(L"bad"));
    ASSERT_TRUE(settle([&] {
        const auto* inside = rows->find(L"inside");
        return inside && inside->parameters.size->state == SIZE_LOADING_FINISHED;
    }));
    // The loader follows slow as well: inside gets its size from the fake entry.
    EXPECT_EQ(rows->find(L"inside")->parameters.size->size, 7u);
}

// A refresh outliving its wait, then a change of directory: the rows show the new path at
// once, and the refresh's listing of the old directory must not fill them under it.
TEST_P(DirectoryManagerRowsTest, ASlowRefreshOfTheDirectoryLeftNeverFillsTheNewOne) {
    list_old_with_sub();

    Latch listing;
    // Holds every listing but that of sub, so the refresh of the old directory waits while the
    // change into sub lists.
    watch->set_on_list([&](const std::wstring& path) {
        if (!path.ends_with(L"\\sub"))
            listing.arrive_and_wait();
    });
    bool refreshed = false;
    manager->refresh([&] { refreshed = true; });
    DirectoryOutcome outcome;
    manager->change_directory(dir.path(L"sub"), outcome.completion(raw));
    // The rows show the new path at once, with no entries yet.
    ASSERT_EQ(rows->log.back(), "cd sub()");
    watch->set_on_list({});
    listing.open();
    // The refresh still completes, though its listing never reaches the rows.
    ASSERT_TRUE(settle([&] { return refreshed && outcome.was_called() && rows->logged("cd sub(new.txt)"); }));
    sync();
    // No "refresh" line means the old directory's listing was dropped.
    EXPECT_FALSE(rows->logged("refresh")) << "the old listing reached the rows";
    EXPECT_EQ(rows->directory, dir.path(L"sub"));
    EXPECT_THAT(rows->names(), ElementsAre(L"new.txt"));
}

// The monitor has switched when a later step fails: everything goes back to the old
// directory, whose rows are shown again under its own path.
TEST_P(DirectoryManagerRowsTest, AChangeFailingAfterTheMonitorSwitchedShowsTheOldDirectoryAgain) {
    list_old_with_sub();

    Latch listing;
    watch->set_on_list([&](const std::wstring& path) {
        if (path.ends_with(L"\\sub"))
            listing.arrive_and_wait();
    });
    // The monitor watches sub by the time this throws, so the failure comes after the switch.
    shell_failure = std::make_exception_ptr(std::runtime_error("shell monitor failed"));
    DirectoryOutcome outcome;
    manager->change_directory(dir.path(L"sub"), outcome.completion(raw));
    // The held listing lets the call return after its wait, so the failure arrives later through
    // the completion.
    ASSERT_EQ(rows->log.back(), "cd sub()");
    watch->set_on_list({});
    listing.open();
    // The rows go back to the old directory's path.
    ASSERT_TRUE(settle([&] { return outcome.was_called() && rows->directory == dir.path(); }));
    EXPECT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.shown, dir.path());
    sync();
    EXPECT_THAT(rows->names(), ElementsAre(L"old.txt", L"sub"));
    // The monitor follows the old directory again.
    dir.write(L"later.txt", 1);
    // The event reaches the rows, so the monitor watches the old directory again.
    watch->fire_created(L"later.txt");
    ASSERT_TRUE(settle([&] { return rows->find(L"later.txt") != nullptr; }));
}

// The listed directory is deleted while shown: the monitor's end is told with the
// directory; after it is made again a refresh lists what is there and watches again.
TEST_P(DirectoryManagerRowsTest, AFailedWatchIsToldAndARefreshRestartsIt) {
    dir.make_directory(L"shown");
    dir.write(L"shown\\old.txt", 1);
    struct Told {
        std::mutex mutex;
        std::vector<std::pair<unsigned long, std::wstring>> calls;
    };
    auto told = std::make_shared<Told>();
    DirectoryManagerPlatform platform = fake_platform(2000);
    // Records each failure the manager reports with its directory; a failure that is not a
    // SystemError keeps the code at zero.
    platform.watch_failed = [told](std::exception_ptr failure, const AbsolutePath& directory) {
        unsigned long code = 0;
        try {
            std::rethrow_exception(failure);
        } catch (const SystemError& e) {
            code = e.error_code();
        }
        std::lock_guard lock(told->mutex);
        told->calls.emplace_back(code, directory.get_path());
    };
    make_with(std::move(platform), dir.path(L"shown"), {});
    sync();

    dir.remove(L"shown");
    // The monitor fails after the directory is gone from disk.
    watch->fire_failed(ERROR_ACCESS_DENIED);
    const auto calls = [&] {
        std::lock_guard lock(told->mutex);
        return told->calls;
    };
    ASSERT_TRUE(settle([&] { return !calls().empty(); }));
    // Told exactly once, with the access-denied code and the shown directory's path.
    EXPECT_EQ(calls(), (std::vector<std::pair<unsigned long, std::wstring>>{{ERROR_ACCESS_DENIED, dir.text(L"shown")}}));
    // The rows keep the entries they had; the failure alone changes no row.
    EXPECT_THAT(rows->names(), ElementsAre(L"old.txt"));

    dir.make_directory(L"shown");
    dir.write(L"shown\\new.txt", 1);
    int starts = 0;
    // Counts the monitor's starts from now on, so only the refresh's start is counted.
    watch->set_on_start([&](const std::wstring&) { ++starts; });
    bool refreshed = false;
    manager->refresh([&] { refreshed = true; });
    sync();
    // The refresh started the monitor once.
    EXPECT_EQ(starts, 1);
    EXPECT_THAT(rows->names(), ElementsAre(L"new.txt"));
    // Watched again: a new file shows.
    dir.write(L"shown\\later.txt", 1);
    watch->fire_created(L"later.txt");
    ASSERT_TRUE(settle([&] { return rows->find(L"later.txt") != nullptr; }));
    // The restarted monitor has not failed again.
    EXPECT_EQ(calls().size(), 1u);
}

TEST_P(DirectoryManagerRowsTest, DirectoryChangeWaitingDuringAViewChangeFitsTheColumnsShown) {
    dir.make_directory(L"sub");
    // Only the time column is shown, so the "." row starts with a time part.
    make(dir.path(), view_with({modified_column}), short_wait);
    sync();

    Latch listing;
    // Every listing waits here, so the view change's relisting holds and the change of directory
    // queues behind it.
    watch->set_on_list([&](const std::wstring&) { listing.arrive_and_wait(); });
    bool view_done = false;
    manager->change_view_mode(view_with({}), [&](std::exception_ptr) { view_done = true; });
    DirectoryOutcome outcome;
    // The short wait runs out, so the change returns while the view change is still running.
    manager->change_directory(dir.path(L"sub"), outcome.completion(raw));
    // The rows still show the time column: the waiting "." row has its time part.
    ASSERT_TRUE(rows->dot);
    // The rows still show the old view, and the waiting "." row fits it.
    EXPECT_TRUE(rows->dot->time);
    EXPECT_EQ(rows->misfit_dots, 0);

    watch->set_on_list({});
    listing.open();
    ASSERT_TRUE(settle([&] { return outcome.was_called(); }));
    sync();
    EXPECT_TRUE(view_done);
    // Once both finish, the rows show the new view and the "." row has no time part.
    EXPECT_FALSE(rows->dot->time);
    EXPECT_EQ(rows->misfit_dots, 0);
}

// One case of a view change, from the view the rows start with to the one asked for.
struct ViewChange {
    const char* name;
    PresentationParameters from;
    PresentationParameters to;
};

// A view change still running when the user goes into a directory: the records and the
// fill made for that directory are for the view the rows show by the time they get them.
TEST_P(DirectoryManagerRowsTest, AChangeOfDirectoryBehindAViewChangeIsMadeForTheNewView) {
    dir.write(L"a.txt", 10);
    dir.make_directory(L"sub");
    dir.write(L"sub\\big.txt", 30);
    dir.write(L"sub\\small.txt", 20);
    // Each case changes whether sizes or times are shown, and the sort column, between the two
    // views.
    const ViewChange cases[] = {
        {"size column sorted by size to none", view_with({size_column}, size_column), view_with({})},
        {"none to size column sorted by size", view_with({}), view_with({size_column}, size_column)},
        {"time column to size column", view_with({modified_column}, modified_column), view_with({size_column})},
    };
    for (const ViewChange& c : cases) {
        SCOPED_TRACE(c.name);
        rows = std::make_shared<Rows>();
        make(dir.path(), c.from, short_wait);
        sync();

        Latch listing;
        // Holds the view change's relisting of the parent while the listing of sub is let through.
        watch->set_on_list([&](const std::wstring& path) {
            if (!path.ends_with(L"\\sub"))
                listing.arrive_and_wait();
        });
        bool view_done = false;
        // Queued first, so the change of directory runs behind it.
        manager->change_view_mode(c.to, [&](std::exception_ptr) { view_done = true; });
        DirectoryOutcome outcome;
        manager->change_directory(dir.path(L"sub"), outcome.completion(raw));
        watch->set_on_list({});
        listing.open();
        ASSERT_TRUE(settle([&] { return view_done && outcome.was_called() && rows->logged("cd sub(big.txt,small.txt)"); }));
        sync();
        EXPECT_FALSE(outcome.failure);
        EXPECT_EQ(rows->directory, dir.path(L"sub"));
        EXPECT_THAT(rows->names(), ElementsAre(L"big.txt", L"small.txt"));
        for (const std::wstring name : {L"big.txt", L"small.txt"}) {
            // Each record's parts follow the new view, not the one shown when the change of
            // directory was asked for.
            EXPECT_EQ(rows->find(name)->parameters.size.has_value(), contains_size(c.to));
            EXPECT_EQ(rows->find(name)->parameters.time.has_value(), contains_time(c.to));
        }
        EXPECT_EQ(rows->misfit_dots, 0);
        // Ends this case's manager before the next make.
        manager.reset();
    }
}

// The shown directory is deleted elsewhere, so a view change fails: the list goes on with
// the view it shows, and going up afterwards lists the parent for that view.
TEST_P(DirectoryManagerRowsTest, AFailedViewChangeLeavesTheRecordsOnTheViewShown) {
    const ViewChange cases[] = {
        {"size column to none", view_with({size_column}, size_column), view_with({})},
        {"none to size column", view_with({}), view_with({size_column}, size_column)},
    };
    for (const ViewChange& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory is made again for each case, since the case removes it.
        dir.make_directory(L"shown");
        dir.write(L"shown\\a.txt", 1);
        dir.write(L"b.txt", 5);
        rows = std::make_shared<Rows>();
        make(dir.path(L"shown"), c.from);
        sync();

        // Removed behind the manager's back, so the view change's relisting cannot open it.
        dir.remove(L"shown");
        // The listing fails within the 2000 ms wait, so the failure is thrown here.
        EXPECT_THROW(manager->change_view_mode(c.to, [](std::exception_ptr) {}), SystemError);
        sync();
        // The rows never saw the new view, so they keep their records and their parts.
        EXPECT_FALSE(rows->logged("view"));
        EXPECT_THAT(rows->names(), ElementsAre(L"a.txt"));

        // Goes up to the parent, which is listed for the view still shown.
        manager->change_directory(dir.path(), {});
        dir.write(L"c.txt", 7);
        // A new file in the parent reaches the rows, so the monitor follows the parent.
        watch->fire_created(L"c.txt");
        ASSERT_TRUE(settle([&] { return rows->find(L"c.txt") != nullptr; }));
        sync();
        EXPECT_EQ(rows->directory, dir.path());
        // The directory just left stays as the selection.
        EXPECT_EQ(rows->selected, dir.path(L"shown"));
        EXPECT_THAT(rows->names(), ElementsAre(L"b.txt", L"c.txt"));
        for (const std::wstring name : {L"b.txt", L"c.txt"})
            EXPECT_EQ(rows->find(name)->parameters.size.has_value(), contains_size(c.from));
        ASSERT_TRUE(rows->dot);
        if (contains_size(c.from)) {
            ASSERT_TRUE(rows->dot->size);
            // 5 bytes from b.txt plus 7 from c.txt give the 12 on the "." row.
            EXPECT_EQ(rows->dot->size->size, 12u);
        }
        EXPECT_EQ(rows->misfit_dots, 0);
        manager.reset();
        // Removed so the next case starts with the same parent.
        dir.remove(L"b.txt");
        dir.remove(L"c.txt");
    }
}

// The listing of the new directory fails once the monitor watches it (not found, access
// denied, a failure part-way): everything stays on the old directory, the monitor too.
TEST_P(DirectoryManagerRowsTest, AListingThatFailsAfterTheMonitorSwitchedLeavesEverythingOnTheOldDirectory) {
    struct Case {
        const char* name;
        DWORD error;
        bool part_way;
        bool late;
    };
    // The first two fail as the listing starts, the third at its second entry; the last also holds
    // its second entry past the short wait, so its failure arrives late.
    const Case cases[] = {
        {"not found", ERROR_PATH_NOT_FOUND, false, false},
        {"access denied", ERROR_ACCESS_DENIED, false, false},
        {"failure part-way", ERROR_UNEXP_NET_ERR, true, false},
        {"failure part-way after the wait", ERROR_UNEXP_NET_ERR, true, true},
    };
    dir.write(L"old.txt", 1);
    dir.make_directory(L"sub");
    dir.write(L"sub\\one.txt", 1);
    dir.write(L"sub\\two.txt", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rows = std::make_shared<Rows>();
        // Cleared so a script from the last case does not reach this case's initial listing.
        watch->set_on_list({});
        watch->set_on_chunk({});
        // Only the late case uses the short wait, so the others fail within their call.
        make(dir.path(), {}, c.late ? short_wait : 2000);
        sync();

        Latch listing;
        if (c.part_way) {
            auto chunks = std::make_shared<std::atomic<int>>(0);
            // Counts only entries of sub, so listings of the parent are not affected.
            watch->set_on_chunk([&, c, chunks](const std::wstring& path, const FindFileData&) {
                if (!path.ends_with(L"\\sub"))
                    return;
                if (++*chunks == 2) {
                    // Parks the worker until the change's call has returned on its wait.
                    if (c.late)
                        listing.arrive_and_wait();
                    throw SystemError(c.error);
                }
            });
        } else {
            watch->set_on_list([c](const std::wstring& path) {
                if (path.ends_with(L"\\sub"))
                    throw SystemError(c.error);
            });
        }
        DirectoryOutcome outcome;
        if (c.late) {
            manager->change_directory(dir.path(L"sub"), outcome.completion(raw));
            // The rows already show sub, empty, while the late case waits.
            ASSERT_EQ(rows->log.back(), "cd sub()");
            listing.open();
            ASSERT_TRUE(settle([&] { return outcome.was_called() && rows->directory == dir.path(); }));
            EXPECT_TRUE(outcome.failure);
            // The completion reports the old directory as the one shown.
            EXPECT_EQ(outcome.shown, dir.path());
        } else {
            try {
                manager->change_directory(dir.path(L"sub"), outcome.completion(raw));
                ADD_FAILURE() << "no failure";
            } catch (const SystemError& error) {
                // The thrown error carries the case's code.
                EXPECT_EQ(error.error_code(), c.error);
            }
        }
        watch->set_on_list({});
        watch->set_on_chunk({});
        sync();
        if (c.late)
            EXPECT_EQ(rows->directory, dir.path());
        else
            EXPECT_FALSE(rows->logged("cd"));
        EXPECT_THAT(rows->names(), ElementsAre(L"old.txt", L"sub"));

        // The monitor watches the old directory: what happens there shows, what happens
        // in the other one does not.
        dir.write(L"sub\\intruder.txt", 1);
        // Calls the monitor's handler directly with a file in sub, so it models an event for the
        // directory that was never switched to; it must not show.
        watch->handlers.created(L"intruder.txt", dir.text(L"sub\\intruder.txt"));
        dir.write(L"later.txt", 1);
        watch->fire_created(L"later.txt");
        ASSERT_TRUE(settle([&] { return rows->find(L"later.txt") != nullptr; }));
        // A relisting confirms intruder.txt was not taken into the rows.
        manager->refresh([] {});
        sync();
        EXPECT_THAT(rows->names(), ElementsAre(L"later.txt", L"old.txt", L"sub"));
        EXPECT_EQ(rows->misfit_dots, 0);
        manager.reset();
        // Removed so the next case starts with the same files.
        dir.remove(L"later.txt");
        dir.remove(L"sub\\intruder.txt");
    }
}

// A slow directory (a network share) is read chunk by chunk: a list closed meanwhile drops
// the jobs queued behind it and stops the reading at the next chunk.
TEST_F(DirectoryManagerTest, ClosingDropsQueuedJobsAndStopsTheRunningListingBetweenChunks) {
    dir.make_directory(L"slow");
    // Forty entries make enough chunks for the listing to be held at the third.
    for (int i = 0; i < 40; ++i)
        dir.write(L"slow\\file " + std::to_wstring(i) + L".txt", 1);
    dir.make_directory(L"other");
    EventWaitHandle closing(EventWaitHandle::Reset::manual, false);
    auto platform = fake_platform(short_wait);
    // Set when the manager begins closing, so the opener releases the listing only after closing
    // has started.
    platform.closing_started = [&] { closing.set(); };
    make_with(std::move(platform), dir.path(), {});
    sync();

    Latch listing;
    std::atomic<int> chunks{0};
    watch->set_on_chunk([&](const std::wstring& path, const FindFileData&) {
        // Holds the listing of slow at its third chunk, with the change into other queued behind
        // it.
        if (path.ends_with(L"\\slow") && ++chunks == 3)
            listing.arrive_and_wait();
    });
    DirectoryOutcome to_slow;
    DirectoryOutcome to_other;
    manager->change_directory(dir.path(L"slow"), to_slow.completion(raw));
    manager->change_directory(dir.path(L"other"), to_other.completion(raw));
    // Waits until the worker is parked at the third chunk.
    ASSERT_TRUE(listing.wait_for_arrival());

    std::thread opener([&] {
        closing.wait();
        listing.open();
    });
    // The manager's end blocks until the worker stops, so it must run beside the opener thread
    // that releases the listing.
    manager.reset();
    opener.join();
    const auto listed = watch->listed_paths();
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(),
                             [](const std::wstring& path) { return path.ends_with(L"\\other"); }));
    EXPECT_FALSE(to_other.was_called());
    // The listing stopped at its next chunk, so no chunk after the third was read.
    EXPECT_EQ(chunks, 3);
    // Neither completion runs once the manager closes.
    EXPECT_FALSE(to_slow.was_called());
}

TEST_F(DirectoryManagerTest, ChangesArrivingWhileClosingDoNotListAgain) {
    EventWaitHandle closing(EventWaitHandle::Reset::manual, false);
    auto platform = fake_platform(short_wait);
    platform.closing_started = [&] { closing.set(); };
    make_with(std::move(platform), dir.path(), {});
    sync();

    // A refresh is running when the list closes; lost events reported meanwhile are held
    // until its listing ends, and would then ask for a whole new listing.
    Latch listing;
    std::atomic<int> listings{0};
    watch->set_on_list([&](const std::wstring&) {
        // Only the first listing, the refresh's, is held; any later listing would be counted and
        // passed.
        if (listings++ == 0)
            listing.arrive_and_wait();
    });
    manager->refresh([] {});
    // Waits until the refresh's listing is held.
    ASSERT_TRUE(listing.wait_for_arrival());

    std::thread producer([&] {
        closing.wait();
        // The lost events are reported only after closing has begun, and the listing is released
        // after them.
        watch->fire_overflow();
        listing.open();
    });
    manager.reset();
    producer.join();
    // The lost events did not start a second listing.
    EXPECT_EQ(listings.load(), 1);
}

TEST_P(DirectoryManagerRowsTest, ChangeBatchRemovesAddsAndChangesRowsAndResumsTheDotRow) {
    dir.write(L"keep.txt", 10);
    dir.write(L"gone.txt", 20);
    dir.write(L"mod.txt", 5);
    make(dir.path(), view_with({size_column}));
    // Waits for all three icons so the later icon count for mod.txt starts at one.
    ASSERT_TRUE(settle([&] { return all_icons_arrived({L"keep.txt", L"gone.txt", L"mod.txt"}); }));
    sync();

    // Held back while an entry is renamed in place, then applied in one step.
    manager->set_directory_updates_mode(false);
    dir.remove(L"gone.txt");
    dir.write(L"new.txt", 40);
    dir.write(L"mod.txt", 15);
    watch->fire_deleted(L"gone.txt");
    watch->fire_created(L"new.txt");
    watch->fire_changed(L"mod.txt");
    sync();
    // Nothing reached the rows while updates were held.
    EXPECT_FALSE(rows->logged("change"));
    manager->set_directory_updates_mode(true);
    ASSERT_TRUE(settle([&] { return rows->logged("change"); }));
    // One change line: the removal, the addition and the change in one step.
    EXPECT_THAT(rows->lines("change"), ElementsAre("change -gone.txt +new.txt ~mod.txt"));
    EXPECT_THAT(rows->names(), ElementsAre(L"keep.txt", L"mod.txt", L"new.txt"));
    EXPECT_EQ(rows->find(L"mod.txt")->parameters.size->size, 15u);
    sync();
    ASSERT_TRUE(rows->dot && rows->dot->size);
    // 10 + 15 + 40 = 65: keep.txt, mod.txt at its new size, and new.txt; gone.txt no longer
    // counts.
    EXPECT_EQ(rows->dot->size->size, 65u);
    EXPECT_EQ(rows->dot->size->files, 3u);
    // New and changed entries get their icons again.
    EXPECT_TRUE(settle([&] { return rows->icon_updates[L"new.txt"] > 0 && rows->icon_updates[L"mod.txt"] > 1; }));
}

TEST_P(DirectoryManagerRowsTest, DeletedAndRecreatedInOneBatchReplacesTheRow) {
    dir.write(L"a.txt", 1);
    make(dir.path(), view_with({size_column}));
    sync();
    // With monitoring off, the deletion and creation below land in one batch.
    manager->set_file_changes_monitoring_mode(false);
    dir.remove(L"a.txt");
    watch->fire_deleted(L"a.txt");
    dir.write(L"a.txt", 9);
    watch->fire_created(L"a.txt");
    manager->set_file_changes_monitoring_mode(true);
    ASSERT_TRUE(settle([&] { return rows->logged("change"); }));
    // The old row is removed and a new one added under the same name.
    EXPECT_THAT(rows->lines("change"), ElementsAre("change -a.txt +a.txt"));
    // The new row carries the recreated file's size of 9.
    EXPECT_EQ(rows->find(L"a.txt")->parameters.size->size, 9u);
}

TEST_P(DirectoryManagerRowsTest, CreationOfAListedNameChangesItsRow) {
    // A creation can come for an entry the list already holds (an editor's save renames a
    // new file over it); here it is reported by its short name. The row takes what the
    // entry is now.
    dir.write(L"a long name.txt", 1);
    make(dir.path(), view_with({size_column}));
    sync();
    ASSERT_NE(rows->find(L"a long name.txt"), nullptr);
    wchar_t short_path[MAX_PATH]{};
    const std::wstring long_path = dir.path().combine(FileName(L"a long name.txt")).get_path();
    // Looks up the short name the file system gave the long one.
    ASSERT_NE(::GetShortPathNameW(long_path.c_str(), short_path, MAX_PATH), 0u);
    const std::wstring short_name = std::wstring(short_path).substr(std::wstring(short_path).rfind(L'\\') + 1);
    // Stops the test when the volume made no short name, since then the event could not be told
    // apart.
    ASSERT_NE(lower_string(short_name), L"a long name.txt") << "no short name to report the entry by";
    dir.write(L"a long name.txt", 7);
    // The event names the entry by its short name only.
    watch->fire_created(short_name);
    ASSERT_TRUE(settle([&] { return rows->logged("change"); }));
    // The creation changed the existing row rather than adding a second one.
    EXPECT_THAT(rows->lines("change"), ElementsAre("change ~a long name.txt"));
    EXPECT_THAT(rows->names(), ElementsAre(L"a long name.txt"));
    ASSERT_TRUE(rows->find(L"a long name.txt")->parameters.size);
    EXPECT_EQ(rows->find(L"a long name.txt")->parameters.size->size, 7u);
    sync();
    ASSERT_TRUE(rows->dot && rows->dot->size);
    // The "." row now holds only the file's new size of 7, with one file.
    EXPECT_EQ(rows->dot->size->size, 7u);
    EXPECT_EQ(rows->dot->size->files, 1u);
}

TEST_P(DirectoryManagerRowsTest, LostEventsMakeTheManagerListAgain) {
    dir.write(L"a.txt", 1);
    make(dir.path());
    sync();
    dir.write(L"unseen.txt", 1);
    // The file appeared with no event; the overflow alone tells the manager it missed changes.
    watch->fire_overflow();
    ASSERT_TRUE(settle([&] { return rows->logged("change"); }));
    // Only what differs reaches the rows.
    EXPECT_THAT(rows->lines("change"), ElementsAre("change +unseen.txt"));
    // The relisting was applied as a difference, not as a whole new listing.
    EXPECT_FALSE(rows->logged("refresh"));
}

TEST_P(DirectoryManagerRowsTest, MonitoringGateHoldsChangesUntilItOpens) {
    dir.write(L"a.txt", 1);
    // Monitoring starts off, so changes are gathered but not shown.
    make(dir.path(), {}, 2000, false);
    sync();
    dir.write(L"n.txt", 1);
    watch->fire_created(L"n.txt");
    sync();
    EXPECT_FALSE(rows->logged("change"));

    // The monitor notified once already; opening the gate takes its batch.
    manager->set_file_changes_monitoring_mode(true);
    ASSERT_TRUE(settle([&] { return rows->logged("change"); }));
    EXPECT_THAT(rows->lines("change"), ElementsAre("change +n.txt"));

    // A second opening finds nothing.
    manager->set_file_changes_monitoring_mode(true);
    sync();
    // Still one change line after the second opening.
    EXPECT_EQ(rows->lines("change").size(), 1u);
}

TEST_P(DirectoryManagerRowsTest, UpdatesGateHoldsChangesWhileIconsKeepFlowing) {
    dir.write(L"a.txt", 1);
    dir.write(L"b.txt", 1);
    Latch icons;
    // Every icon waits until the latch opens, so icons are still pending when updates are held.
    loader->before_icon = [&](const std::wstring&) { icons.arrive_and_wait(); };
    make(dir.path());
    sync();
    manager->set_directory_updates_mode(false);
    dir.write(L"n.txt", 1);
    watch->fire_created(L"n.txt");
    // Releases the icons while the change is still held.
    icons.open();
    ASSERT_TRUE(settle([&] { return all_icons_arrived({L"a.txt", L"b.txt"}); }));
    sync();
    // The icons arrived; the change did not.
    EXPECT_FALSE(rows->logged("change"));

    manager->set_directory_updates_mode(true);
    ASSERT_TRUE(settle([&] { return rows->logged("change"); }));
    EXPECT_THAT(rows->lines("change"), ElementsAre("change +n.txt"));
}

TEST_P(DirectoryManagerRowsTest, ShellNotificationRenewsIconsWithoutTouchingRows) {
    dir.write(L"a.txt", 1);
    dir.write(L"b.txt", 1);
    make(dir.path());
    // One icon call for each of the two files.
    ASSERT_TRUE(settle([&] { return loader->icon_calls().size() == 2; }));
    ASSERT_NE(shell_window->load(), nullptr);
    // The comma operator runs sync first, then takes the log's size.
    const std::size_t log_size_before = (sync(), rows->log.size());

    // Arrives through the worker's idle wait, which must dispatch the window's messages.
    constexpr LPARAM update_dir = 0x1000;
    // Posted to the shell monitor's window, which runs on the worker.
    ASSERT_TRUE(::PostMessageW(shell_window->load(), ShellDirectoryWatcherWindow::WM_SHCHANGE_NOTIFY, 0, update_dir));
    // Both icons were made again.
    ASSERT_TRUE(settle([&] { return loader->icon_calls().size() == 4; }));
    sync();
    for (std::size_t i = log_size_before; i < rows->log.size(); ++i) {
        SCOPED_TRACE(rows->log[i]);
        // Nothing after the notification touched the rows but icon updates and sync's selections.
        EXPECT_TRUE(rows->log[i] == "icons" || rows->log[i].rfind("select", 0) == 0);
    }
}

// The shell's scripted icons behind a lock: the loader's icon thread reads them while
// the test repaints them.
class RepaintedShell final : public IShellIconExtraction {
    template <class Call>
    auto locked(Call call) {
        std::lock_guard lock(mutex_);
        return call();
    }

public:
    // Replaces the small file icon with a 16 by 16 bitmap of one colour.
    void paint(std::uint32_t colour) {
        std::lock_guard lock(mutex_);
        fake_.set_icon(testing::FakeIconExtraction::file_index, SHIL_SMALL_LIST, testing::solid_bitmap(16, colour));
    }
    unsigned directory_sys_icon_index() override { return locked([&] { return fake_.directory_sys_icon_index(); }); }
    unsigned file_extension_sys_icon_index(const std::wstring& extension) override {
        return locked([&] { return fake_.file_extension_sys_icon_index(extension); });
    }
    unsigned file_sys_icon_index(const AbsolutePath& path) override {
        return locked([&] { return fake_.file_sys_icon_index(path); });
    }
    unsigned overlay_icon_index(const AbsolutePath& path) override {
        return locked([&] { return fake_.overlay_icon_index(path); });
    }
    SharedBitmap image_list_icon(unsigned index, int list) override {
        return locked([&] { return fake_.image_list_icon(index, list); });
    }
    SharedBitmap extract_image(const AbsolutePath& path, unsigned size) override {
        return locked([&] { return fake_.extract_image(path, size); });
    }
    unsigned share_overlay_icon_index(ShellOS::OS os) override {
        return locked([&] { return fake_.share_overlay_icon_index(os); });
    }
    unsigned link_overlay_icon_index(ShellOS::OS os) override {
        return locked([&] { return fake_.link_overlay_icon_index(os); });
    }

private:
    std::mutex mutex_;
    testing::FakeIconExtraction fake_;
};

// The shell renews the picture behind an image index and says so: the icons converted
// before are forgotten and the files show the new picture; a refresh does the same.
TEST_F(DirectoryManagerTest, TheShellsImageNotificationsAndARefreshShowRenewedIcons) {
    dir.write(L"a.txt", 1);
    // The real loader platform reads the repainted shell, so the icons shown are converted from
    // its bitmaps.
    auto repainted = std::make_unique<RepaintedShell>();
    RepaintedShell& shell = *repainted;
    shell.paint(red);
    DirectoryManagerPlatform platform = fake_platform(2000);
    // Replaces the fake loader platform with the real one over the repainted shell.
    platform.loader_platform = std::make_shared<LoaderPlatformImpl>(std::move(repainted));
    make_with(std::move(platform), dir.path(), {});
    const auto icon_updates = [&] { return rows->icon_updates[L"a.txt"]; };
    // Reads the top-left pixel of a.txt's icon.
    const auto colour = [&] { return testing::pixel(rows->find(L"a.txt")->icon, 0, 0); };
    // The first icon comes from the red picture.
    ASSERT_TRUE(settle([&] { return icon_updates() == 1; }));
    EXPECT_EQ(colour(), red);
    ASSERT_NE(shell_window->load(), nullptr);

    constexpr LPARAM update_image = 0x8000;
    constexpr LPARAM association_changed = 0x08000000;
    // Each case paints a new colour, then tells the manager in its own way.
    const struct {
        const char* what;
        std::uint32_t colour;
        std::function<void()> tell;
    } cases[] = {
        {"update image", green,
         [&] { ::PostMessageW(shell_window->load(), ShellDirectoryWatcherWindow::WM_SHCHANGE_NOTIFY, 0, update_image); }},
        {"association changed", blue,
         [&] {
             ::PostMessageW(shell_window->load(), ShellDirectoryWatcherWindow::WM_SHCHANGE_NOTIFY, 0, association_changed);
         }},
        {"refresh", white, [&] { manager->refresh([] {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = icon_updates();
        shell.paint(c.colour);
        c.tell();
        // Waits for a new icon update, then checks the colour after everything queued has arrived.
        ASSERT_TRUE(settle([&] { return icon_updates() > before; }));
        sync();
        // A stale conversion would still show the earlier colour.
        EXPECT_EQ(colour(), c.colour);
    }
}

TEST_P(DirectoryManagerRowsTest, RefreshAndViewChangeListAgainAndComplete) {
    dir.write(L"a.txt", 1);
    make(dir.path());
    sync();
    dir.write(L"b.txt", 2);
    // Counted before the refresh, so only default icons looked up afresh by it raise the count.
    const int default_icons_before = loader->default_icons_made();
    manager->refresh([] {});
    sync();
    // The refresh relists both files.
    EXPECT_TRUE(rows->logged("refresh(a.txt,b.txt)"));
    // Default icons are looked up afresh (a file type's icon may have changed).
    EXPECT_GT(loader->default_icons_made(), default_icons_before);

    // Relists under the new view, so records gain size parts.
    manager->change_view_mode(view_with({size_column}), [](std::exception_ptr) {});
    sync();
    EXPECT_TRUE(rows->logged("view(a.txt,b.txt)"));
    ASSERT_TRUE(rows->find(L"b.txt")->parameters.size);
    // 1 + 2 = 3 from the two files.
    EXPECT_EQ(rows->dot->size->size, 3u);
    EXPECT_EQ(rows->misfit_dots, 0);
}

// A relisting keeps the names it already holds, but only in the same spelling.
TEST_P(DirectoryManagerRowsTest, AViewChangeListsEachNameInItsSpellingOnDisk) {
    dir.write(L"a.txt", 1);
    dir.write(L"keep.txt", 2);
    make(dir.path());
    sync();
    // Respelled on disk without an event: only the relisting tells.
    dir.remove(L"a.txt");
    dir.write(L"A.TXT", 1);
    manager->change_view_mode(view_with({size_column}), [](std::exception_ptr) {});
    sync();
    EXPECT_TRUE(rows->logged("view("));
    // The relisting shows the spelling on disk, not the one it already held.
    EXPECT_THAT(rows->names(), ElementsAre(L"A.TXT", L"keep.txt"));
}

// The real change monitor, shell monitor and icon source under Wine.
TEST_P(DirectoryManagerRowsTest, RealMonitorDeliversChangesMadeElsewhere) {
    dir.write(L"a.txt", 1);
    // A default platform has no fakes, so the manager uses the real monitors and icon source, and
    // make_with adds a manual timer.
    DirectoryManagerPlatform platform;
    make_with(std::move(platform), dir.path(), view_with({size_column}));
    sync();
    EXPECT_THAT(rows->names(), ElementsAre(L"a.txt"));

    // Written from another thread, not the one that owns the manager.
    std::thread([&] { dir.write(L"fresh.txt", 3); }).join();
    ASSERT_TRUE(settle([&] { return rows->find(L"fresh.txt") != nullptr; }));
    EXPECT_TRUE(rows->logged("change +fresh.txt"));

    std::thread([&] { dir.remove(L"a.txt"); }).join();
    // A deletion reaches the rows as well.
    ASSERT_TRUE(settle([&] { return rows->find(L"a.txt") == nullptr; }));

    // Another program.
    std::wstring command = L"cmd.exe /c echo x> other.txt";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Runs with the test directory as its working directory, so the file is written there.
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                 dir.path().get_path().c_str(), &startup, &process));
    ::WaitForSingleObject(process.hProcess, 20000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ASSERT_TRUE(settle([&] { return rows->find(L"other.txt") != nullptr; }));
    dir.remove(L"other.txt");
    ASSERT_TRUE(settle([&] { return rows->find(L"other.txt") == nullptr; }));
    EXPECT_TRUE(settle([&] { return all_icons_arrived({L"fresh.txt"}); }));
    sync();
    // Only fresh.txt is left once a.txt and other.txt are removed, so the "." row counts one file.
    EXPECT_EQ(rows->dot->size->files, 1u);
}

} // namespace
} // namespace zelk
