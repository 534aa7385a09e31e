#include "filesystem/platform_directory_watcher.h"

#include <windows.h>

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/thread_report.h"
#include "core/event_wait_handle.h"
#include "core/unique_handle.h"
#include "filesystem/find_file_data.h"
#include "filesystem/notify_buffer.h"

// In kernel32's import library but missing from mingw's headers.
extern "C" __declspec(dllimport) HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

namespace zelk {

namespace {

constexpr DWORD buffer_size = 65536;
// File name, directory name and attributes: no last-write, size, access, creation or security changes.
constexpr DWORD notify_filter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES;

class WatchSession;

UniqueFileHandle open_directory(const std::wstring& directory) {
    UniqueFileHandle handle(::CreateFileW(extended_length_path(directory).c_str(), FILE_LIST_DIRECTORY,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle.valid())
        throw_last_error();
    return handle;
}

// The one thread on which every watch of the process delivers, through an I/O completion
// port: an open list costs no thread of its own for its directory. Made with the first
// watch and ended with the last.
class WatchPort {
public:
    static std::shared_ptr<WatchPort> acquire() {
        static std::mutex mutex;
        static std::weak_ptr<WatchPort> shared;
        std::lock_guard lock(mutex);
        std::shared_ptr<WatchPort> port = shared.lock();
        if (!port) {
            port = std::make_shared<WatchPort>();
            shared = port;
        }
        return port;
    }

    WatchPort() : port_(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {
        if (!port_)
            throw_last_error();
        thread_ = std::thread([this] { run(); });
    }

    ~WatchPort() {
        // Key 0 with no overlapped block ends the thread once the packets before it are handled.
        ::PostQueuedCompletionStatus(port_.get(), 0, 0, nullptr);
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach(); // the last watch ended from a handler: the thread ends by itself
        else if (thread_.joinable())
            thread_.join();
    }

    WatchPort(const WatchPort&) = delete;
    WatchPort& operator=(const WatchPort&) = delete;

    // Completions of reads on `handle` come to `session`.
    void attach(HANDLE handle, WatchSession* session) {
        if (!::CreateIoCompletionPort(handle, port_.get(), reinterpret_cast<ULONG_PTR>(session), 0))
            throw_last_error();
    }

private:
    void run() noexcept;

    UniqueKernelHandle port_;
    std::thread thread_;
};

// One directory watched by one handle; its reads complete on the shared port.
class WatchSession {
public:
    WatchSession(const std::wstring& directory, bool include_subdirectories, const PlatformWatcherHandlers& handlers)
        : directory_(directory), subtree_(include_subdirectories), handlers_(handlers),
          handle_(open_directory(directory)), buffer_(new DWORD[buffer_size / sizeof(DWORD)]), port_(WatchPort::acquire()) {
        port_->attach(handle_.get(), this);
        std::lock_guard lock(mutex_);
        if (!issue_read())
            throw_last_error();
    }

    // Returns once the read is over and no handler of this watch runs any more.
    ~WatchSession() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (read_pending_)
                ::CancelIoEx(handle_.get(), &overlapped_);
        }
        finished_.wait();
    }

    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    // On the port's thread: a read of this watch ended. Once it sets `finished_` without a
    // new read, the owner may destroy the session: that is its last touch of it.
    void completed(bool ok, DWORD bytes, DWORD error) noexcept {
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            read_pending_ = false;
            stopping = stopping_;
        }
        if (stopping) {
            finished_.set();
            return;
        }
        if (!ok && error != ERROR_NOTIFY_ENUM_DIR) {
            // The directory went away, or the read was cancelled: this watch is over.
            report_failure(error);
            finished_.set();
            return;
        }
        std::vector<NotifyRecord> records;
        const bool overflowed = !ok || bytes == 0;
        if (!overflowed)
            records = parse_notify_buffer(buffer_.get(), bytes);
        // Ask for the next batch before handing this one out, so that fewer events are lost.
        bool reissued = false;
        DWORD reissue_error = ERROR_SUCCESS;
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                reissued = issue_read();
                reissue_error = reissued ? ERROR_SUCCESS : ::GetLastError();
            }
        }
        deliver(overflowed, records);
        if (reissued)
            return; // the next completion, or the cancelled one, carries on
        report_failure(reissue_error);
        finished_.set();
    }

private:
    // Under the lock.
    bool issue_read() {
        overlapped_ = OVERLAPPED{};
        if (!::ReadDirectoryChangesW(handle_.get(), buffer_.get(), buffer_size, subtree_ ? TRUE : FALSE,
                                     notify_filter, nullptr, &overlapped_, nullptr))
            return false;
        read_pending_ = true;
        return true;
    }

    // Unless the owner is stopping this watch: then the end is no failure.
    void report_failure(DWORD error) noexcept {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        if (!handlers_.failed)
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
    // DWORD-aligned, as the notification records require. Left unfilled: an idle watch
    // touches none of its pages.
    std::unique_ptr<DWORD[]> buffer_;
    std::shared_ptr<WatchPort> port_;
    std::mutex mutex_;
    OVERLAPPED overlapped_{};
    bool read_pending_ = false;
    bool stopping_ = false;
    // Set when no read is pending and no handler runs any more.
    EventWaitHandle finished_{EventWaitHandle::Reset::manual};
};

void WatchPort::run() noexcept {
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = ::GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, INFINITE);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (overlapped == nullptr) {
            if (key == 0 && ok)
                return;
            continue; // a failed wait on the port itself: nothing was dequeued
        }
        // Each delivery names the thread for its own directory.
        ::SetThreadDescription(::GetCurrentThread(), L"");
        reinterpret_cast<WatchSession*>(key)->completed(ok != FALSE, bytes, error);
    }
}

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
