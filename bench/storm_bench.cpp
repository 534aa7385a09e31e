// Where the events of a storm of deletions go: a directory of N files made natively, then all
// but 10 deleted natively (`find -delete`) while three readers watch it:
// - a plain reader of the platform's notifications (64 KB buffer, reissued at once, nothing
//   applied), counting removal records and overflow reports;
// - the directory change monitor with a consumer that mirrors the listing as the directory
//   manager does (deleted names out, new names in, a relisting when the batch asks for one);
// - the directory itself, listed once everything is quiet.
//   storm_bench.exe [N...]          (default 1000 5000 20000)
//   storm_bench.exe --lookups N     what the monitor pays per batch in a directory of N files:
//                                   one lookup of a listed name, of a gone one, and a listing
// The directories live under Z:\tmp\zelk-storm-bench; they are made and removed by /bin/sh.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/string_helper.h"
#include "core/unique_handle.h"
#include "filesystem/directory_watcher.h"
#include "filesystem/notify_buffer.h"

namespace {

using namespace zelk;
using Clock = std::chrono::steady_clock;

// Both roots name one directory: the Unix form goes into shell scripts, the Z: drive form is what
// Windows calls use, so the two must change together.
const std::wstring unix_root = L"/tmp/zelk-storm-bench";
const std::wstring windows_root = L"Z:\\tmp\\zelk-storm-bench";

// Wine starts a Unix program for a Unix path without waiting for it: the script leaves a mark
// when it is done.
void run_shell(const std::wstring& script) {
    // The mark is deleted first so that a mark left by an earlier call cannot end the wait below
    // at once.
    const std::wstring mark = windows_root + L"\\done";
    ::DeleteFileW(mark.c_str());
    // The script sits inside double quotes for sh -c, so scripts quote names with single quotes;
    // because the mark is written after a `;`, it appears even when the script fails.
    std::wstring command = L"Z:\\bin\\sh -c \"mkdir -p " + unix_root + L"; " + script + L"; : > " + unix_root + L"/done\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // When the process cannot start, nothing waits, and callers find the directory as it was.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return;
    // The handles are only held to be closed on return; completion is judged by the mark alone.
    const UniqueKernelHandle process_handle(process.hProcess);
    const UniqueKernelHandle thread_handle(process.hThread);
    // Polled every 20 ms with no time limit: a script that never gets to the mark keeps the bench
    // here.
    while (::GetFileAttributesW(mark.c_str()) == INVALID_FILE_ATTRIBUTES)
        ::Sleep(20);
}

// Counts what the platform itself reports, applying nothing.
class PlainReader {
public:
    // Share mode 7 is read, write and delete, so the shell can delete and remove entries while
    // this handle is open; the buffer is 64 KB held as DWORDs to keep it DWORD-aligned.
    explicit PlainReader(const std::wstring& directory)
        : handle_(::CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY, 7, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
          buffer_(65536 / sizeof(DWORD)) {
        thread_ = std::thread([this] { run(); });
    }
    // stop_ is set before the cancel so that a loop woken by the cancelled read, or between reads,
    // leaves instead of reissuing.
    ~PlainReader() {
        stop_ = true;
        ::CancelIoEx(handle_.get(), nullptr);
        thread_.join();
    }
    // Read by the main thread while the reader thread may still be adding.
    std::atomic<int> removed{0};
    std::atomic<int> overflows{0};
    std::atomic<long long> last_event_ms{0};

private:
    void run() {
        UniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        while (!stop_) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = event.get();
            // Filter 7 is file names, directory names and attributes, top level only; a new read
            // is issued only after the last buffer is parsed, so events in between depend on the
            // platform's own queue.
            if (!::ReadDirectoryChangesW(handle_.get(), buffer_.data(), 65536, FALSE, 7, nullptr, &overlapped, nullptr))
                return;
            DWORD bytes = 0;
            if (!::GetOverlappedResult(handle_.get(), &overlapped, &bytes, TRUE)) {
                // ERROR_NOTIFY_ENUM_DIR and a zero-byte result both mean the platform dropped
                // records, and both are counted as overflows.
                if (::GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
                    ++overflows;
                    continue;
                }
                return;
            }
            if (bytes == 0) {
                ++overflows;
                continue;
            }
            for (const auto& record : parse_notify_buffer(buffer_.data(), bytes))
                if (record.action == FILE_ACTION_REMOVED)
                    ++removed;
            // Only reads that delivered records move this time; overflow reports do not reset the
            // quiet wait in run.
            last_event_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        }
    }
    UniqueFileHandle handle_;
    std::vector<DWORD> buffer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::set<std::wstring, std::less<>> listed_names(const AbsolutePath& directory) {
    std::set<std::wstring, std::less<>> names;
    const DirectoryContents contents = list_directory(directory);
    for (const auto& entry : contents.entries())
        names.insert(entry.name.get_name());
    return names;
}

// Makes count files, starts the watcher, its consumer and the plain reader, deletes all but 10,
// waits for quiet, then compares the consumer's mirror with a fresh listing.
void run(int count) {
    const std::wstring unix_dir = unix_root + L"/n" + std::to_wstring(count);
    const AbsolutePath directory(windows_root + L"\\n" + std::to_wstring(count));
    // Long names: many share an 8.3 name under this platform.
    run_shell(L"rm -rf " + unix_dir + L" && mkdir -p " + unix_dir + L" && cd " + unix_dir +
                   L" && seq 1 " + std::to_wstring(count) +
                   L" | while read i; do : > 'storm file number '$i'.txt'; done");
    // On a short count the run gives up before any reader exists, leaving the directory in place.
    if (list_directory(directory).entries().size() != static_cast<std::size_t>(count)) {
        std::printf("cannot make %d files\n", count);
        return;
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool signalled = false;
    std::set<std::wstring, std::less<>> mirror;
    int notifications = 0, deleted = 0, relistings = 0;
    std::atomic<long long> last_batch_ms{0};
    std::unique_ptr<DirectoryWatcher> watcher;
    // The first callback only wakes the consumer; the chunk callback fills the mirror from the
    // listing the watcher takes.
    watcher = std::make_unique<DirectoryWatcher>(
        directory,
        [&] {
            std::lock_guard lock(mutex);
            signalled = true;
            ++notifications;
            wake.notify_one();
        },
        false, [&](ListingChunk& chunk) {
            for (const auto& entry : chunk)
                mirror.insert(entry.name.get_name());
        });
    // Read right after construction, so it reflects the directory before any deletion.
    const std::size_t indexed = watcher->name_index_entries();
    std::atomic<bool> stop{false};
    // The flag is cleared under the lock but the batch is taken outside it, so signals from the
    // watcher are not held up by the mirror work.
    std::thread consumer([&] {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                // stop is checked first, so a wake after stop ends the thread instead of taking
                // another batch.
                wake.wait(lock, [&] { return signalled || stop; });
                if (stop)
                    return;
                signalled = false;
            }
            const ChangedFiles batch = watcher->retrieve_and_clear_changes();
            if (batch.needs_relisting()) {
                ++relistings;
                std::set<std::wstring, std::less<>> fresh;
                watcher->get_directory_contents([&](ListingChunk& chunk) {
                    for (const auto& entry : chunk)
                        fresh.insert(entry.name.get_name());
                });
                // The relisting replaces the mirror before the same batch's deletions and new
                // names are applied on top.
                mirror.swap(fresh);
            }
            for (const auto& name : batch.deleted_files()) {
                mirror.erase(name.get_name());
                // Counts every reported name, whether or not the mirror still held it.
                ++deleted;
            }
            for (const auto& entry : batch.new_files())
                mirror.insert(entry.name.get_name());
            last_batch_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        }
    });
    // The plain reader starts after the watcher, and the pause gives both readers time to be
    // waiting before the deletion begins.
    PlainReader plain(directory.get_path());
    ::Sleep(300);

    const auto started = Clock::now();
    // The two exclusions keep files 1 to 9 and 10, so ten entries should remain.
    run_shell(L"cd " + unix_dir + L" && find . -name 'storm*' ! -name 'storm file number [1-9].txt' ! -name 'storm file number 10.txt' -delete");
    // Taken when the mark appears, so delete_ms includes shell start-up and up to 20 ms of
    // polling.
    const auto deleted_at = Clock::now();
    // Quiet for 3 s.
    for (;;) {
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        // Both times start at 0, so if neither reader has seen anything yet the difference is huge
        // and the wait ends at once.
        if (now - std::max<long long>(last_batch_ms, plain.last_event_ms) > 3000)
            break;
        ::Sleep(100);
    }
    {
        std::lock_guard lock(mutex);
        // Set under the mutex so the consumer cannot miss it between testing its predicate and
        // sleeping.
        stop = true;
        wake.notify_one();
    }
    consumer.join();
    // Stale rows are mirror names no longer on disk; names on disk but missing from the mirror are
    // not counted here.
    const auto real = listed_names(directory);
    int stale = 0;
    for (const auto& name : mirror)
        if (real.count(name) == 0) {
            ++stale;
            if (stale <= 3)
                std::printf("stale: %ls\n", name.c_str());
        }
    std::printf("storm entries=%d left=%zu indexed_at_listing=%zu plain_removed=%d plain_overflows=%d "
                "monitor_notifications=%d monitor_deleted=%d monitor_relistings=%d mirror_rows=%zu stale_rows=%d "
                "delete_ms=%lld\n",
                count, real.size(), indexed, plain.removed.load(), plain.overflows.load(), notifications, deleted,
                relistings, mirror.size(), stale,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(deleted_at - started).count()));
    // The watcher goes before the directory is removed; the plain reader's handle stays open until
    // run returns.
    watcher.reset();
    run_shell(L"rm -rf " + unix_dir);
}

void measure_lookups(int count) {
    const std::wstring unix_dir = unix_root + L"/lookups" + std::to_wstring(count);
    const AbsolutePath directory(windows_root + L"\\lookups" + std::to_wstring(count));
    run_shell(L"rm -rf " + unix_dir + L" && mkdir -p " + unix_dir + L" && cd " + unix_dir +
              L" && seq 1 " + std::to_wstring(count) + L" | while read i; do : > 'storm file number '$i'.txt'; done");
    const auto per_call_ms = [](int calls, const auto& call) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i)
            call(i);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
    };
    const double listed = per_call_ms(200, [&](int i) {
        // The modulo binds before the addition: with count 1000 and i 150, 1050 % 1000 is 50,
        // giving file 51, so every name exists.
        find_file_data(directory.combine(FileName(L"storm file number " + std::to_wstring(1 + i * 7 % count) + L".txt")));
    });
    const double gone = per_call_ms(200, [&](int i) {
        // A name that does not exist may throw; the exception is swallowed so that only the time
        // is kept.
        try {
            find_file_data(directory.combine(FileName(L"gone file number " + std::to_wstring(i) + L".txt")));
        } catch (const std::exception&) {
        }
    });
    const double listing = per_call_ms(5, [&](int) { list_directory(directory); });
    std::printf("lookups entries=%d listed_lookup_ms=%.3f gone_lookup_ms=%.3f listing_ms=%.1f"
                " lookups_per_listing=%.0f\n",
                count, listed, gone, listing, listing / std::max((listed + gone) / 2, 0.001));
    run_shell(L"rm -rf " + unix_dir);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wstring(argv[1]) == L"--lookups") {
        for (int i = 2; i < argc; ++i)
            measure_lookups(_wtoi(argv[i]));
        return 0;
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(_wtoi(argv[i]));
    // With no counts given, the three default sizes run one after another.
    if (counts.empty())
        counts = {1000, 5000, 20000};
    for (const int count : counts)
        run(count);
    return 0;
}
