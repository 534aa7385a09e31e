// The directory monitor over the real platform watcher, with changes made by other threads and
// processes in real temporary directories.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/unique_handle.h"
#include "filesystem/directory_watcher.h"
#include "filesystem/notify_buffer.h"
#include "tests/filesystem/temp_directory.h"
#include "tests/support/process_threads.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using testing::TempDirectory;

// Every wait in these tests is bounded by this, so a notification that never comes fails the test
// instead of hanging it.
constexpr DWORD patience_ms = 15000;

// Everything the batches brought, by category, until a test has seen what it waits for.
struct Seen {
    // These sets only grow across batches, so a wait condition may be satisfied by several batches
    // together. A test clears them by assigning a fresh Seen.
    std::set<std::wstring> new_files, changed_files, deleted_files;
    // The size each new or changed entry came with last.
    std::map<std::wstring, std::uint64_t> sizes;
    // This is OR-ed over batches, so once any batch asks for a relisting, the request stays
    // visible.
    bool needs_relisting = false;
};

class Collector {
public:
    // The event auto-resets, so each SetEvent releases one wait. A wait that lost the race is
    // covered because wait_for retrieves changes before waiting.
    Collector() : event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    DirectoryWatcher::Observer observer() {
        // The observer only signals that changes are pending and does nothing else. The changes
        // themselves are pulled by wait_for. It may run on the watcher's delivery thread, which is
        // why the count is atomic.
        return [this] {
            ++notifications;
            ::SetEvent(event_.get());
        };
    }

    // Takes batches as the observer announces them until `done` holds or patience runs out.
    bool wait_for(DirectoryWatcher& watcher, const std::function<bool(const Seen&)>& done) {
        const ULONGLONG deadline = ::GetTickCount64() + patience_ms;
        for (;;) {
            // Changes are retrieved before the first wait, so a batch that arrived before this
            // call is counted even if its signal was already used up.
            merge(watcher.retrieve_and_clear_changes());
            if (done(seen))
                return true;
            const ULONGLONG now = ::GetTickCount64();
            // The deadline is fixed once per call. Each wait is given only the time left, and a
            // wake-up with nothing new just loops back.
            if (now >= deadline)
                return false;
            ::WaitForSingleObject(event_.get(), static_cast<DWORD>(deadline - now));
        }
    }

    bool wait_for_notification() { return ::WaitForSingleObject(event_.get(), patience_ms) == WAIT_OBJECT_0; }
    HANDLE event() const { return event_.get(); }

    Seen seen;
    std::atomic<int> notifications{0};

private:
    // Sizes are keyed by name and overwritten, so the size kept is the one from the latest batch
    // that reported the entry as new or changed.
    void merge(const ChangedFiles& batch) {
        for (const auto& e : batch.new_files()) {
            seen.new_files.insert(e.name.get_name());
            seen.sizes[e.name.get_name()] = e.size;
        }
        for (const auto& e : batch.changed_files()) {
            seen.changed_files.insert(e.name.get_name());
            seen.sizes[e.name.get_name()] = e.size;
        }
        for (const auto& n : batch.deleted_files())
            seen.deleted_files.insert(n.get_name());
        seen.needs_relisting = seen.needs_relisting || batch.needs_relisting();
    }

    UniqueKernelHandle event_;
};

bool has(const std::set<std::wstring>& set, const wchar_t* name) {
    return set.count(name) != 0;
}

// The thread is joined before returning, so the change is complete before the test starts waiting
// for it.
void on_other_thread(const std::function<void()>& action) {
    std::thread(action).join();
}

TEST(RealDirectoryWatcher, ReportsCreatesDeletesAndRenamesOfAnotherThread) {
    TempDirectory temp;
    testing::write_file(temp / L"existing.txt");
    Collector collector;
    DirectoryContents contents;
    // The initial listing goes into contents through collect_into. false means subdirectories are
    // not tracked.
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents));
    EXPECT_THAT(contents.entries().size(), 1u);

    on_other_thread([&] { testing::write_file(temp / L"new.txt", "ab"); });
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"new.txt"); }));

    // A rename within the watched directory is expected as a deletion of the old name plus a new
    // file under the new one.
    on_other_thread([&] { ::MoveFileW((temp / L"new.txt").get_path().c_str(), (temp / L"renamed.txt").get_path().c_str()); });
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) {
        return has(s.new_files, L"renamed.txt") && has(s.deleted_files, L"new.txt");
    }));

    on_other_thread([&] { ::DeleteFileW((temp / L"existing.txt").get_path().c_str()); });
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.deleted_files, L"existing.txt"); }));
}

// Another program writes listed files in place, neither renaming nor making one: each comes as
// changed with the size it has now, or the list would keep showing the old one.
TEST(RealDirectoryWatcher, AFileWrittenInPlaceByAnotherProcessComesAsChangedWithItsNewSize) {
    TempDirectory temp;
    testing::write_file(temp / L"grown.txt", "abc");
    testing::write_file(temp / L"emptied.txt", "abc");
    Collector collector;
    DirectoryContents contents;
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents));

    // The script appends 2 bytes to "abc", making 5, and truncates the other file to 0 bytes.
    // Neither file is recreated, so only changes with these sizes may arrive.
    temp.run_natively("printf zz >> grown.txt; : > emptied.txt");
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) {
        return has(s.changed_files, L"grown.txt") && has(s.changed_files, L"emptied.txt") &&
               s.sizes.at(L"grown.txt") == 5 && s.sizes.at(L"emptied.txt") == 0;
    })) << collector.seen.changed_files.size() << " changed";
    EXPECT_TRUE(collector.seen.new_files.empty());
    EXPECT_TRUE(collector.seen.deleted_files.empty());
}

TEST(RealDirectoryWatcher, ReportsMovesInAndOutAndCopies) {
    TempDirectory temp;
    TempDirectory other;
    testing::write_file(other / L"incoming.txt");
    testing::write_file(temp / L"outgoing.txt");
    Collector collector;
    DirectoryContents contents;
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents));

    // A move in from an unwatched directory shows up as a new file. A move out shows up as a
    // deletion.
    ASSERT_TRUE(::MoveFileW((other / L"incoming.txt").get_path().c_str(), (temp / L"incoming.txt").get_path().c_str()));
    ASSERT_TRUE(::MoveFileW((temp / L"outgoing.txt").get_path().c_str(), (other / L"outgoing.txt").get_path().c_str()));
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) {
        return has(s.new_files, L"incoming.txt") && has(s.deleted_files, L"outgoing.txt");
    }));

    // Seen is cleared so that the copy's new file is not satisfied by the earlier move.
    collector.seen = {};
    // TRUE makes the copy fail if copy.txt already exists, so the new file must come from this
    // copy.
    ASSERT_TRUE(::CopyFileW((temp / L"incoming.txt").get_path().c_str(), (temp / L"copy.txt").get_path().c_str(), TRUE));
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"copy.txt"); }));
    ASSERT_TRUE(::DeleteFileW((temp / L"copy.txt").get_path().c_str()));
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.deleted_files, L"copy.txt"); }));
}

// Another process, not just another thread of ours.
TEST(RealDirectoryWatcher, ReportsChangesOfAnotherProcess) {
    TempDirectory temp;
    Collector collector;
    DirectoryContents contents;
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents));

    // cmd.exe creates the directory from a separate process, so the notification cannot come from
    // this process's own calls.
    std::wstring command = L"cmd.exe /c mkdir \"" + (temp / L"made by cmd").get_path() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &process));
    const UniqueKernelHandle process_handle(process.hProcess);
    const UniqueKernelHandle thread_handle(process.hThread);
    // The test waits for the process to exit, so the directory exists before the watcher's batches
    // are checked.
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, patience_ms), WAIT_OBJECT_0);
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"made by cmd"); }));
}

TEST(RealDirectoryWatcher, TracksSubdirectoriesMadeAfterTheStart) {
    TempDirectory temp;
    Collector collector;
    DirectoryContents contents;
    // true turns on subdirectory tracking, which the next steps rely on.
    DirectoryWatcher watcher(temp.path(), collector.observer(), true, collect_into(contents));

    testing::make_directory(temp / L"sub");
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"sub"); }));
    collector.seen = {};
    testing::write_file(temp / L"sub\\inner.txt");
    // With tracking on, a write inside sub is reported as a change to sub itself, not as a new
    // file named inner.txt.
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.changed_files, L"sub"); }));
    EXPECT_TRUE(collector.seen.new_files.empty());
}

TEST(RealDirectoryWatcher, WithoutSubdirectoryTrackingInnerChangesStayQuiet) {
    TempDirectory temp;
    testing::make_directory(temp / L"sub");
    Collector collector;
    DirectoryContents contents;
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents));

    testing::write_file(temp / L"sub\\inner.txt");
    // A top-level change afterwards: once it is seen, the inner one had its chance.
    testing::write_file(temp / L"marker.txt");
    // Changes arrive in order, so once marker.txt is seen, any report about sub would have arrived
    // too.
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"marker.txt"); }));
    EXPECT_TRUE(collector.seen.changed_files.empty());
}

TEST(RealDirectoryWatcher, FollowsChangeOfDirectoryAndSurvivesFailedOnes) {
    TempDirectory temp;
    testing::make_directory(temp / L"sub");
    testing::write_file(temp / L"sub\\f.txt");
    Collector collector;
    DirectoryContents contents;
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents));

    // Two failures in a row check that one failed switch does not leave the watcher unable to
    // handle another.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            watcher.change_directory(temp / L"missing", collect_into(contents));
            ADD_FAILURE() << "no exception";
        } catch (const SystemError& e) {
            EXPECT_NE(e.error_code(), 0u);
        }
    }
    // The original directory must still be watched after the failed switches.
    testing::write_file(temp / L"still watched.txt");
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"still watched.txt"); }));

    DirectoryContents sub;
    // A successful switch lists the new directory through the callback and moves the watch there.
    // The deletion that follows is reported under the bare name f.txt.
    watcher.change_directory(temp / L"sub", collect_into(sub));
    std::vector<std::wstring> files;
    for (const auto& name : sub.files())
        files.push_back(name.get_name());
    EXPECT_THAT(files, ElementsAre(L"f.txt"));
    collector.seen = {};
    ASSERT_TRUE(::DeleteFileW((temp / L"sub\\f.txt").get_path().c_str()));
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.deleted_files, L"f.txt"); }));
}

// An open list costs no delivery thread of its own: every watch delivers on one thread, named
// for the directory of each delivery, which runs only while a watch does.
TEST(RealDirectoryWatcher, AllWatchesDeliverOnOneThreadThatRunsWhileAnyWatchDoes) {
    // Each delivery runs on a thread named this prefix, then the directory, then " notifications".
    const std::wstring prefix = L"DirectoryWatcher ";
    struct Delivery {
        std::mutex mutex;
        DWORD thread = 0;
        std::wstring name;
        // The event resets manually, so a signal set before the test waits on it is not lost.
        UniqueKernelHandle seen{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        DirectoryWatcher::Observer observer() {
            return [this] {
                std::lock_guard lock(mutex);
                thread = ::GetCurrentThreadId();
                name = testing::current_thread_name();
                ::SetEvent(seen.get());
            };
        }
    } deliveries[2];
    TempDirectory directories[2];
    UniqueKernelHandle delivery_thread;
    {
        DirectoryContents contents;
        DirectoryWatcher first(directories[0].path(), deliveries[0].observer(), false, collect_into(contents));
        DirectoryWatcher second(directories[1].path(), deliveries[1].observer(), false, collect_into(contents));
        for (int i = 0; i < 2; ++i) {
            testing::write_file(directories[i] / L"new.txt");
            ASSERT_EQ(::WaitForSingleObject(deliveries[i].seen.get(), patience_ms), WAIT_OBJECT_0);
            std::lock_guard lock(deliveries[i].mutex);
            EXPECT_EQ(deliveries[i].name, prefix + directories[i].path().get_path() + L" notifications");
        }
        // Both watchers deliver on the same thread, and that thread is not the test's own.
        EXPECT_EQ(deliveries[0].thread, deliveries[1].thread);
        EXPECT_NE(deliveries[0].thread, ::GetCurrentThreadId());
        // A SYNCHRONIZE handle lets the test wait on the thread's exit after both watchers are
        // gone.
        delivery_thread.reset(::OpenThread(SYNCHRONIZE, FALSE, deliveries[0].thread));
        ASSERT_TRUE(delivery_thread.valid());
        // A zero timeout returning WAIT_TIMEOUT means the thread is still running while watches
        // exist.
        EXPECT_EQ(::WaitForSingleObject(delivery_thread.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    // The last watch gone, its thread ends.
    EXPECT_EQ(::WaitForSingleObject(delivery_thread.get(), patience_ms), WAIT_OBJECT_0);
}

TEST(RealDirectoryWatcher, CannotWatchAMissingDirectory) {
    TempDirectory temp;
    DirectoryContents contents;
    // A missing path and a plain file both make the constructor throw SystemError.
    EXPECT_THROW(DirectoryWatcher(temp / L"missing", {}, false, collect_into(contents)), SystemError);
    testing::write_file(temp / L"file");
    EXPECT_THROW(DirectoryWatcher(temp / L"file", {}, false, collect_into(contents)), SystemError);
}

// "sub." under its plain path is "sub": neither watched nor listed in its place, and a change
// to it leaves the old directory watched.
TEST(RealDirectoryWatcher, ADirectoryWhoseNameEndsInADotOrABlankIsRefusedNotTakenForAnother) {
    TempDirectory temp;
    // The native shell can create names ending in a dot or a blank. Under the plain path, such
    // names would resolve to sub.
    temp.run_natively("mkdir sub 'sub.' 'sub ' && : > sub/inner.txt && : > 'sub./other.txt'");
    DirectoryContents contents;
    for (const wchar_t* name : {L"sub.", L"sub "}) {
        try {
            DirectoryWatcher refused(temp / name, {}, false, collect_into(contents));
            ADD_FAILURE() << "watched a directory whose name ends in a dot or blank";
        } catch (const SystemError& e) {
            // The refusal carries ERROR_INVALID_NAME, rather than the watch silently landing on
            // sub.
            EXPECT_EQ(e.error_code(), static_cast<unsigned long>(ERROR_INVALID_NAME));
        }
    }
    EXPECT_TRUE(contents.files().empty());

    Collector collector;
    DirectoryContents top;
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(top));
    // A failed switch leaves both the listing and the watched directory as they were, which the
    // next lines check.
    EXPECT_THROW(watcher.change_directory(temp / L"sub.", collect_into(contents)), SystemError);
    EXPECT_TRUE(contents.files().empty());
    EXPECT_EQ(watcher.get_directory(), temp.path());
    testing::write_file(temp / L"still watched.txt");
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"still watched.txt"); }));
}

// More events than the 65536-byte buffer holds while the delivery thread is held up: the batch
// must ask for a relisting instead of silently missing entries.
TEST(RealDirectoryWatcher, AnOverflowAsksForARelisting) {
    TempDirectory temp;
    UniqueKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueKernelHandle entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // This event auto-resets, so each wait in the polling loop below consumes one delivery.
    UniqueKernelHandle notified(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<bool> first{true};
    DirectoryContents contents;
    DirectoryWatcher watcher(
        temp.path(),
        [&] {
            // The first delivery blocks the delivery thread until release is set. Meanwhile the
            // platform keeps queueing events for the directories made below.
            if (first.exchange(false)) {
                ::SetEvent(entered.get());
                ::WaitForSingleObject(release.get(), patience_ms);
            }
            ::SetEvent(notified.get());
        },
        false, collect_into(contents));

    testing::write_file(temp / L"first.txt");
    ASSERT_EQ(::WaitForSingleObject(entered.get(), patience_ms), WAIT_OBJECT_0);
    // Each name is 121 to 123 characters, so each record takes 12 + 242..246 bytes, padded to 256
    // or 260. Six hundred of them come to over 153600 bytes, well past 65536.
    const std::wstring padding(120, L'x');
    for (int i = 0; i < 600; ++i)
        testing::make_directory(temp / (padding + std::to_wstring(i)));
    ::SetEvent(release.get());

    bool relisting = false;
    const ULONGLONG deadline = ::GetTickCount64() + patience_ms;
    for (;;) {
        // Batches are polled until one asks for a relisting or the deadline passes. Each wait
        // wakes on the next delivery.
        relisting = watcher.retrieve_and_clear_changes().needs_relisting();
        const ULONGLONG now = ::GetTickCount64();
        if (relisting || now >= deadline)
            break;
        ::WaitForSingleObject(notified.get(), static_cast<DWORD>(deadline - now));
    }
    EXPECT_TRUE(relisting);
}

// The rows a list would show, kept as the directory manager keeps its mirror: one per name
// whatever its case, deleted names out, new ones in.
class Mirror {
public:
    // Rows are keyed by the lowercased name, so case twins share one row. The value keeps the
    // spelling last seen.
    explicit Mirror(const DirectoryContents& listing) {
        for (const auto& entry : listing.entries())
            rows_.emplace(lower_string(entry.name.get_name()), entry.name.get_name());
    }
    void apply(const ChangedFiles& batch) {
        // A deletion removes the row under any spelling. A new file then re-adds it, or replaces
        // its spelling.
        for (const auto& name : batch.deleted_files())
            rows_.erase(lower_string(name.get_name()));
        for (const auto& entry : batch.new_files())
            rows_.insert_or_assign(lower_string(entry.name.get_name()), entry.name.get_name());
        for (const auto& entry : batch.changed_files())
            changed_.insert(entry.name.get_name());
    }
    std::set<std::wstring> names() const {
        std::set<std::wstring> result;
        for (const auto& [key, name] : rows_)
            result.insert(name);
        return result;
    }
    std::set<std::wstring> changed_;

private:
    std::map<std::wstring, std::wstring> rows_;
};

// Takes batches until `done` holds for the mirror or patience runs out.
bool mirror_until(DirectoryWatcher& watcher, Mirror& mirror, HANDLE notified,
                  const std::function<bool(const Mirror&)>& done) {
    // Each wait is capped at 100 ms, so batches are pulled even when no notification arrives in
    // time.
    const ULONGLONG deadline = ::GetTickCount64() + patience_ms;
    for (;;) {
        mirror.apply(watcher.retrieve_and_clear_changes());
        if (done(mirror))
            return true;
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline)
            return false;
        ::WaitForSingleObject(notified, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100)));
    }
}

// A directory filled natively and then watched.
struct WatchedNatively {
    // The script runs before the watcher is built, so the initial listing already includes what it
    // made.
    explicit WatchedNatively(const std::string& script) {
        temp.run_natively(script);
        watcher = std::make_unique<DirectoryWatcher>(temp.path(), collector.observer(), false, collect_into(contents));
    }
    TempDirectory temp;
    Collector collector;
    DirectoryContents contents;
    // The watcher is held by pointer so that it can be created in the constructor body, after the
    // script has run.
    std::unique_ptr<DirectoryWatcher> watcher;
};

// Passes everything on but one removal: the platform loses a few events of a storm
// without a word.
class DroppingPlatformWatcher final : public IPlatformDirectoryWatcher {
public:
    explicit DroppingPlatformWatcher(std::wstring dropped) : dropped_(std::move(dropped)) {}
    void set_handlers(PlatformWatcherHandlers handlers) override {
        auto deleted = handlers.deleted;
        // The original deleted handler is captured by value and called for every name except the
        // one to drop. That one is swallowed and only recorded.
        handlers.deleted = [this, deleted](const std::wstring& name, const std::wstring& path) {
            if (name == dropped_) {
                dropped = true;
                return;
            }
            deleted(name, path);
        };
        real_->set_handlers(std::move(handlers));
    }
    void start(const std::wstring& directory, bool include_subdirectories) override {
        real_->start(directory, include_subdirectories);
    }
    void set_include_subdirectories(bool on) override { real_->set_include_subdirectories(on); }
    void stop() noexcept override { real_->stop(); }

    std::atomic<bool> dropped{false};

private:
    std::wstring dropped_;
    // Each instance wraps a platform watcher of its own, and every call is passed through to it.
    std::unique_ptr<IPlatformDirectoryWatcher> real_ = make_platform_directory_watcher();
};

TEST(RealDirectoryWatcher, AStormThatLostAnEventWithoutAWordAsksForARelistingOnceQuiet) {
    TempDirectory temp;
    temp.run_natively("seq 1 400 | while read i; do : > 'storm '$i'.txt'; done");
    Collector collector;
    DirectoryContents contents;
    auto platform = std::make_unique<DroppingPlatformWatcher>(L"storm 123.txt");
    // The reference is taken before the pointer is moved into the watcher, so the test can still
    // read dropped.
    DroppingPlatformWatcher& dropping = *platform;
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents), std::move(platform));
    ASSERT_EQ(contents.entries().size(), 400u);

    temp.run_natively("rm -f storm*");
    // Four hundred removals with one of them lost must still end in a relisting request.
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return s.needs_relisting; }));
    EXPECT_TRUE(dropping.dropped);
    EXPECT_FALSE(has(collector.seen.deleted_files, L"storm 123.txt"));
    DirectoryContents again;
    // After the relisting, the directory is empty, even though one deletion was never reported.
    watcher.get_directory_contents(collect_into(again));
    EXPECT_TRUE(again.entries().empty());
}

// An editor's save: a new file renamed over the listed name, by this platform's rename and
// natively.
TEST(RealDirectoryWatcher, ANewFileRenamedOverAListedNameIsAChange) {
    // The first pass uses MoveFileExW, the second uses mv run natively.
    for (const bool natively : {false, true}) {
        SCOPED_TRACE(natively ? "mv" : "MoveFileExW");
        TempDirectory temp;
        testing::write_file(temp / L"saved.txt", "old");
        Collector collector;
        DirectoryContents contents;
        DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents));
        if (natively) {
            temp.run_natively("printf 'new text' > .saved.tmp && mv .saved.tmp saved.txt");
        } else {
            testing::write_file(temp / L"saved.tmp", "new text");
            ASSERT_TRUE(::MoveFileExW((temp / L"saved.tmp").get_path().c_str(), (temp / L"saved.txt").get_path().c_str(),
                                      MOVEFILE_REPLACE_EXISTING));
        }
        ChangedFiles last;
        ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.changed_files, L"saved.txt"); }));
        // The file is replaced under a listed name, so it must appear as changed, never as a
        // deletion followed by a new file.
        EXPECT_FALSE(has(collector.seen.new_files, L"saved.txt"));
        EXPECT_FALSE(has(collector.seen.deleted_files, L"saved.txt"));
        // "new text" is 8 bytes. This confirms the new content is in place.
        EXPECT_EQ(find_file_data(temp / L"saved.txt").size, 8u);
    }
}

// This platform hashes 8.3 names, and they collide: every deleted entry is reported, also
// those whose short name another entry shares.
TEST(RealDirectoryWatcher, EntriesSharingAShortNameAreAllFollowed) {
    WatchedNatively watched("seq 1 20000 | while read i; do : > 'twin file number '$i'.txt'; done");
    const DirectoryContents& contents = watched.contents;
    // Short names are counted case-insensitively. A count of 2 or more marks one that several
    // entries share.
    ASSERT_EQ(contents.entries().size(), 20000u);
    std::map<std::wstring, int> short_names;
    for (const auto& entry : contents.entries())
        if (entry.short_name)
            ++short_names[lower_string(entry.short_name->get_name())];
    // Fewer than a storm, so that each deletion counts on its own: entries whose short
    // name another entry shares.
    std::set<std::wstring> doomed;
    std::string numbers;
    for (const auto& entry : contents.entries()) {
        if (doomed.size() == 100)
            break;
        if (!entry.short_name || short_names[lower_string(entry.short_name->get_name())] < 2)
            continue;
        const std::wstring& name = entry.name.get_name();
        doomed.insert(name);
        // The prefix "twin file number " is 17 characters and the prefix plus ".txt" is 21. For
        // "twin file number 42.txt", with 23 characters, substr(17, 2) yields "42".
        numbers += " " + to_utf8(name.substr(std::wstring(L"twin file number ").size(),
                                             name.size() - std::wstring(L"twin file number .txt").size()));
    }
    ASSERT_EQ(doomed.size(), 100u) << "too few shared short names";

    watched.temp.run_natively("for i in" + numbers + "; do rm 'twin file number '$i'.txt'; done");
    Collector& collector = watched.collector;
    // Set equality requires every doomed name to be reported and nothing else to be deleted.
    ASSERT_TRUE(collector.wait_for(*watched.watcher, [&](const Seen& s) { return s.deleted_files == doomed; }))
        << collector.seen.deleted_files.size() << " of " << doomed.size() << " deletions seen";
    // A hundred deletions must be followed one by one, with no fallback to a relisting.
    EXPECT_FALSE(collector.seen.needs_relisting);
}

// Names differing only in case, made natively: the list shows one row for both, and it stays
// while either is left.
TEST(RealDirectoryWatcher, ACaseTwinGoesOnlyWithTheLastOfItsSpellings) {
    // Each case deletes one spelling first and expects the row to remain under the other spelling.
    const struct {
        const char* first_deleted;
        const wchar_t* left;
        const char* second_deleted;
    } cases[] = {{"A.txt", L"a.txt", "a.txt"}, {"a.txt", L"A.txt", "A.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_deleted);
        WatchedNatively watched("printf a > a.txt && printf AA > A.txt");
        ASSERT_EQ(watched.contents.entries().size(), 2u);
        Mirror mirror(watched.contents);
        ASSERT_EQ(mirror.names().size(), 1u);

        watched.temp.run_natively(std::string("rm ") + c.first_deleted);
        const HANDLE notified = watched.collector.event();
        ASSERT_TRUE(mirror_until(*watched.watcher, mirror, notified, [&](const Mirror& m) {
            // The wait also ends if a change is reported, so that a wrong result fails at the next
            // check instead of timing out.
            return m.names() == std::set<std::wstring>{c.left} || !m.changed_.empty();
        }));
        EXPECT_EQ(mirror.names(), std::set<std::wstring>{c.left});

        watched.temp.run_natively(std::string("rm ") + c.second_deleted);
        // Deleting the second spelling must remove the row.
        ASSERT_TRUE(
            mirror_until(*watched.watcher, mirror, notified, [](const Mirror& m) { return m.names().empty(); }));
    }
}

// Beyond 260 characters the directory is listed through the extended form; its entries are
// looked up the same way, so its changes are followed.
TEST(RealDirectoryWatcher, FollowsADirectoryBeyondThePlainLengthLimit) {
    TempDirectory temp;
    const std::wstring base = temp.path().get_path() + L"\\";
    // Directory names are padded with 'd' until the parent path reaches 200 characters. The 80
    // 'e's then take the full path to 281, past the 260 limit.
    const std::wstring parent = base + std::wstring(200 - base.size(), L'd');
    const std::wstring directory = parent + L"\\" + std::wstring(80, L'e');
    testing::make_long_directory(parent);
    testing::make_long_directory(directory);
    Collector collector;
    DirectoryContents contents;
    DirectoryWatcher watcher(AbsolutePath(directory), collector.observer(), false, collect_into(contents));

    // The extended form is required here because a file at this depth cannot be opened through the
    // plain path.
    const std::wstring extended = L"\\\\?\\" + directory + L"\\";
    const HANDLE file = ::CreateFileW((extended + L"new.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"new.txt"); }));
    ASSERT_TRUE(::MoveFileW((extended + L"new.txt").c_str(), (extended + L"renamed.txt").c_str()));
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) {
        return has(s.new_files, L"renamed.txt") && has(s.deleted_files, L"new.txt");
    }));
}

// Linux names may hold characters Windows names cannot; this platform passes them through.
// They are listed and looked up under those names, and their changes are followed.
TEST(RealDirectoryWatcher, FollowsNamesWithCharactersWindowsNamesCannotHold) {
    WatchedNatively watched(": > 'c:olon' && : > 'st*ar' && : > 'stXar' && : > 'q?m' && : > 'pi|pe' && : > plain");
    std::set<std::wstring> listed;
    for (const auto& entry : watched.contents.entries())
        listed.insert(entry.name.get_name());
    // The names come back exactly, including the one character, ':', '*', '?' or '|', that each
    // holds.
    EXPECT_EQ(listed, (std::set<std::wstring>{L"c:olon", L"st*ar", L"stXar", L"q?m", L"pi|pe", L"plain"}));
    for (const auto& name : listed) {
        SCOPED_TRACE(to_utf8(name));
        // Looking up each entry by its name must return the same name. This confirms the listing
        // and the lookup use the same form.
        EXPECT_EQ(find_file_data(watched.temp.path().combine(FileName::entry_name(name))).name.get_name(), name);
    }

    // Two creations, a deletion and a rename are all made in one script run.
    watched.temp.run_natively("printf 12345 > 'new:one' && printf 12 > 'new*two' && rm 'q?m' && mv 'pi|pe' 'pi|pe|2'");
    ASSERT_TRUE(watched.collector.wait_for(*watched.watcher, [](const Seen& s) {
        return has(s.new_files, L"new:one") && has(s.new_files, L"new*two") && has(s.new_files, L"pi|pe|2") &&
               has(s.deleted_files, L"q?m") && has(s.deleted_files, L"pi|pe");
    }));
    // st*ar was not touched and must not be reported as deleted, even though the batch contains
    // deletions of other names with such characters.
    EXPECT_FALSE(has(watched.collector.seen.deleted_files, L"st*ar"));
}

} // namespace
} // namespace zelk
