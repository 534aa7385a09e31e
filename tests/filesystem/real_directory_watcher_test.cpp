// The directory monitor over the real platform watcher, with changes made by other threads and
// processes in real temporary directories.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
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

constexpr DWORD patience_ms = 15000;

// Everything the batches brought, by category, until a test has seen what it waits for.
struct Seen {
    std::set<std::wstring> new_files, changed_files, deleted_files;
    bool needs_relisting = false;
};

class Collector {
public:
    Collector() : event_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    DirectoryWatcher::Observer observer() {
        return [this] {
            ++notifications;
            ::SetEvent(event_.get());
        };
    }

    // Takes batches as the observer announces them until `done` holds or patience runs out.
    bool wait_for(DirectoryWatcher& watcher, const std::function<bool(const Seen&)>& done) {
        const ULONGLONG deadline = ::GetTickCount64() + patience_ms;
        for (;;) {
            merge(watcher.retrieve_and_clear_changes());
            if (done(seen))
                return true;
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline)
                return false;
            ::WaitForSingleObject(event_.get(), static_cast<DWORD>(deadline - now));
        }
    }

    bool wait_for_notification() { return ::WaitForSingleObject(event_.get(), patience_ms) == WAIT_OBJECT_0; }

    Seen seen;
    std::atomic<int> notifications{0};

private:
    void merge(const ChangedFiles& batch) {
        for (const auto& e : batch.new_files())
            seen.new_files.insert(e.name.get_name());
        for (const auto& e : batch.changed_files())
            seen.changed_files.insert(e.name.get_name());
        for (const auto& n : batch.deleted_files())
            seen.deleted_files.insert(n.get_name());
        seen.needs_relisting = seen.needs_relisting || batch.needs_relisting();
    }

    UniqueKernelHandle event_;
};

bool has(const std::set<std::wstring>& set, const wchar_t* name) {
    return set.count(name) != 0;
}

void on_other_thread(const std::function<void()>& action) {
    std::thread(action).join();
}

TEST(RealDirectoryWatcher, ReportsCreatesDeletesAndRenamesOfAnotherThread) {
    TempDirectory temp;
    testing::write_file(temp / L"existing.txt");
    Collector collector;
    DirectoryContents contents;
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents));
    EXPECT_THAT(contents.entries().size(), 1u);

    on_other_thread([&] { testing::write_file(temp / L"new.txt", "ab"); });
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"new.txt"); }));

    on_other_thread([&] { ::MoveFileW((temp / L"new.txt").get_path().c_str(), (temp / L"renamed.txt").get_path().c_str()); });
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) {
        return has(s.new_files, L"renamed.txt") && has(s.deleted_files, L"new.txt");
    }));

    on_other_thread([&] { ::DeleteFileW((temp / L"existing.txt").get_path().c_str()); });
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.deleted_files, L"existing.txt"); }));
}

TEST(RealDirectoryWatcher, ReportsMovesInAndOutAndCopies) {
    TempDirectory temp;
    TempDirectory other;
    testing::write_file(other / L"incoming.txt");
    testing::write_file(temp / L"outgoing.txt");
    Collector collector;
    DirectoryContents contents;
    DirectoryWatcher watcher(temp.path(), collector.observer(), false, collect_into(contents));

    ASSERT_TRUE(::MoveFileW((other / L"incoming.txt").get_path().c_str(), (temp / L"incoming.txt").get_path().c_str()));
    ASSERT_TRUE(::MoveFileW((temp / L"outgoing.txt").get_path().c_str(), (other / L"outgoing.txt").get_path().c_str()));
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) {
        return has(s.new_files, L"incoming.txt") && has(s.deleted_files, L"outgoing.txt");
    }));

    collector.seen = {};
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

    std::wstring command = L"cmd.exe /c mkdir \"" + (temp / L"made by cmd").get_path() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &process));
    const UniqueKernelHandle process_handle(process.hProcess);
    const UniqueKernelHandle thread_handle(process.hThread);
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, patience_ms), WAIT_OBJECT_0);
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"made by cmd"); }));
}

TEST(RealDirectoryWatcher, TracksSubdirectoriesMadeAfterTheStart) {
    TempDirectory temp;
    Collector collector;
    DirectoryContents contents;
    DirectoryWatcher watcher(temp.path(), collector.observer(), true, collect_into(contents));

    testing::make_directory(temp / L"sub");
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"sub"); }));
    collector.seen = {};
    testing::write_file(temp / L"sub\\inner.txt");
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

    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            watcher.change_directory(temp / L"missing", collect_into(contents));
            ADD_FAILURE() << "no exception";
        } catch (const SystemError& e) {
            EXPECT_NE(e.error_code(), 0u);
        }
    }
    testing::write_file(temp / L"still watched.txt");
    ASSERT_TRUE(collector.wait_for(watcher, [](const Seen& s) { return has(s.new_files, L"still watched.txt"); }));

    DirectoryContents sub;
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
    const std::wstring prefix = L"DirectoryWatcher ";
    struct Delivery {
        std::mutex mutex;
        DWORD thread = 0;
        std::wstring name;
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
        EXPECT_EQ(deliveries[0].thread, deliveries[1].thread);
        EXPECT_NE(deliveries[0].thread, ::GetCurrentThreadId());
        delivery_thread.reset(::OpenThread(SYNCHRONIZE, FALSE, deliveries[0].thread));
        ASSERT_TRUE(delivery_thread.valid());
        EXPECT_EQ(::WaitForSingleObject(delivery_thread.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    // The last watch gone, its thread ends.
    EXPECT_EQ(::WaitForSingleObject(delivery_thread.get(), patience_ms), WAIT_OBJECT_0);
}

TEST(RealDirectoryWatcher, CannotWatchAMissingDirectory) {
    TempDirectory temp;
    DirectoryContents contents;
    EXPECT_THROW(DirectoryWatcher(temp / L"missing", {}, false, collect_into(contents)), SystemError);
    testing::write_file(temp / L"file");
    EXPECT_THROW(DirectoryWatcher(temp / L"file", {}, false, collect_into(contents)), SystemError);
}

// More events than the 65536-byte buffer holds while the delivery thread is held up: the batch
// must ask for a relisting instead of silently missing entries.
TEST(RealDirectoryWatcher, AnOverflowAsksForARelisting) {
    TempDirectory temp;
    UniqueKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueKernelHandle entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueKernelHandle notified(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<bool> first{true};
    DirectoryContents contents;
    DirectoryWatcher watcher(
        temp.path(),
        [&] {
            if (first.exchange(false)) {
                ::SetEvent(entered.get());
                ::WaitForSingleObject(release.get(), patience_ms);
            }
            ::SetEvent(notified.get());
        },
        false, collect_into(contents));

    testing::write_file(temp / L"first.txt");
    ASSERT_EQ(::WaitForSingleObject(entered.get(), patience_ms), WAIT_OBJECT_0);
    const std::wstring padding(120, L'x');
    for (int i = 0; i < 600; ++i)
        testing::make_directory(temp / (padding + std::to_wstring(i)));
    ::SetEvent(release.get());

    bool relisting = false;
    const ULONGLONG deadline = ::GetTickCount64() + patience_ms;
    for (;;) {
        relisting = watcher.retrieve_and_clear_changes().needs_relisting();
        const ULONGLONG now = ::GetTickCount64();
        if (relisting || now >= deadline)
            break;
        ::WaitForSingleObject(notified.get(), static_cast<DWORD>(deadline - now));
    }
    EXPECT_TRUE(relisting);
}

} // namespace
} // namespace zelk
