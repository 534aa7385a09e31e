#include "filesystem/platform_directory_watcher.h"

#include <windows.h>

#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/thread_report.h"
#include "core/unique_handle.h"
#include "filesystem/find_file_data.h"
#include "filesystem/notify_buffer.h"

namespace zelk {

namespace {

constexpr DWORD buffer_size = 65536;
// File name, directory name and attributes: no last-write, size, access, creation or security changes.
constexpr DWORD notify_filter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES;

HANDLE make_event() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        throw_last_error();
    return event;
}

// One directory watched by one handle, delivering on a thread of its own.
class WatchSession {
public:
    WatchSession(const std::wstring& directory, bool include_subdirectories, const PlatformWatcherHandlers& handlers)
        : directory_(directory), subtree_(include_subdirectories), handlers_(handlers),
          handle_(::CreateFileW(extended_length_path(directory).c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
          io_event_(handle_.valid() ? make_event() : nullptr), stop_event_(handle_.valid() ? make_event() : nullptr),
          buffer_(buffer_size / sizeof(DWORD)) {
        if (!handle_.valid())
            throw_last_error();
        if (!issue_read())
            throw_last_error();
        thread_ = std::thread([this] { run(); });
    }

    ~WatchSession() {
        ::SetEvent(stop_event_.get());
        if (thread_.joinable())
            thread_.join();
    }

    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

private:
    bool issue_read() {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = io_event_.get();
        if (!::ReadDirectoryChangesW(handle_.get(), buffer_.data(), buffer_size, subtree_ ? TRUE : FALSE,
                                     notify_filter, nullptr, &overlapped_, nullptr))
            return false;
        read_pending_ = true;
        return true;
    }

    void finish_pending_read() noexcept {
        if (!read_pending_)
            return;
        ::CancelIoEx(handle_.get(), &overlapped_);
        DWORD ignored = 0;
        ::GetOverlappedResult(handle_.get(), &overlapped_, &ignored, TRUE);
        read_pending_ = false;
    }

    void run() noexcept {
        const HANDLE waits[] = {stop_event_.get(), io_event_.get()};
        for (;;) {
            // The stop event comes first, so that it wins when both are set.
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                break;
            DWORD bytes = 0;
            const BOOL ok = ::GetOverlappedResult(handle_.get(), &overlapped_, &bytes, FALSE);
            const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
            if (!ok && error == ERROR_IO_INCOMPLETE)
                continue;
            read_pending_ = false;
            if (!ok && error != ERROR_NOTIFY_ENUM_DIR) {
                // The directory went away, or the read was cancelled: this watch is over.
                report_failure(error);
                break;
            }
            std::vector<NotifyRecord> records;
            const bool overflowed = !ok || bytes == 0;
            if (!overflowed)
                records = parse_notify_buffer(buffer_.data(), bytes);
            // Ask for the next batch before handing this one out, so that fewer events are lost.
            const bool reissued = issue_read();
            const DWORD reissue_error = reissued ? ERROR_SUCCESS : ::GetLastError();
            deliver(overflowed, records);
            if (!reissued) {
                report_failure(reissue_error);
                break;
            }
        }
        finish_pending_read();
    }

    // Unless the owner is stopping this watch: then the end is no failure.
    void report_failure(DWORD error) noexcept {
        if (::WaitForSingleObject(stop_event_.get(), 0) == WAIT_OBJECT_0 || !handlers_.failed)
            return;
        try {
            handlers_.failed(error);
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
    }

    void deliver(bool overflowed, const std::vector<NotifyRecord>& records) noexcept {
        try {
            if (overflowed) {
                if (handlers_.overflow)
                    handlers_.overflow();
                return;
            }
            dispatch_notify_records(records, directory_, handlers_);
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
    }

    std::wstring directory_;
    bool subtree_;
    const PlatformWatcherHandlers& handlers_;
    UniqueFileHandle handle_;
    UniqueKernelHandle io_event_;
    UniqueKernelHandle stop_event_;
    // DWORD-aligned, as the notification records require.
    std::vector<DWORD> buffer_;
    OVERLAPPED overlapped_{};
    bool read_pending_ = false;
    std::thread thread_;
};

class Win32DirectoryWatcher final : public IPlatformDirectoryWatcher {
public:
    ~Win32DirectoryWatcher() override { stop(); }

    void set_handlers(PlatformWatcherHandlers handlers) override { handlers_ = std::move(handlers); }

    void start(const std::wstring& directory, bool include_subdirectories) override {
        auto session = std::make_unique<WatchSession>(directory, include_subdirectories, handlers_);
        std::swap(session, session_);
        directory_ = directory;
        include_subdirectories_ = include_subdirectories;
        session.reset();
    }

    void set_include_subdirectories(bool include_subdirectories) override {
        if (session_)
            start(directory_, include_subdirectories);
        else
            include_subdirectories_ = include_subdirectories;
    }

    void stop() noexcept override { session_.reset(); }

private:
    PlatformWatcherHandlers handlers_;
    std::unique_ptr<WatchSession> session_;
    std::wstring directory_;
    bool include_subdirectories_ = false;
};

} // namespace

std::unique_ptr<IPlatformDirectoryWatcher> make_platform_directory_watcher() {
    return std::make_unique<Win32DirectoryWatcher>();
}

std::wstring join_watch_path(const std::wstring& directory, const std::wstring& name) {
    return join_path(directory, name);
}

} // namespace zelk
