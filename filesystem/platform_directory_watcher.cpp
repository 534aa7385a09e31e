#include "filesystem/platform_directory_watcher.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "core/thread_report.h"
#include "core/unique_handle.h"
#include "filesystem/directory_identity.h"
#include "filesystem/find_file_data.h"
#include "filesystem/notify_buffer.h"

// In kernel32's import library but missing from mingw's headers.
extern "C" __declspec(dllimport) HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

namespace zelk {

namespace {

constexpr DWORD buffer_size = 65536;
// Names, attributes, and writes: without size and last-write a file rewritten in place by
// another program would keep its old size and time in the list. No access, creation or
// security changes.
constexpr DWORD notify_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE;

class WatchSession;

UniqueFileHandle open_directory(const std::wstring& directory) {
    // Reading attributes tells the watched directory from whatever takes its name later.
    UniqueFileHandle handle(::CreateFileW(extended_length_path(directory).c_str(),
                                          FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle.valid())
        throw_last_error();
    return handle;
}

// The one thread on which every watch of the process delivers, through an I/O completion
// port: an open list costs no thread of its own for its directory. Made with the first
// watch and ended with the last.
//
// Under Wine the events that come while no read of a watch is pending pile up, and a pile
// larger than the buffer is lost whole. Handing out a full buffer takes far longer than
// the platform takes to fill the next one in a storm, so the thread hands out records in
// short slices and takes every completed read, and issues the next one, between them.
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

    ~WatchPort();

    WatchPort(const WatchPort&) = delete;
    WatchPort& operator=(const WatchPort&) = delete;

    // Completions of reads on `handle` come to `session`.
    void attach(HANDLE handle, WatchSession* session) {
        if (!::CreateIoCompletionPort(handle, port_.get(), reinterpret_cast<ULONG_PTR>(session), 0))
            throw_last_error();
    }

    // On the port's thread. Records wait here until the thread hands them out, in order; a
    // watch whose waiting records grow beyond `most_waiting_records` (its handlers cannot
    // keep up) has them replaced by one overflow.
    void queue_records(WatchSession* session, std::vector<NotifyRecord> records);
    void queue_overflow(WatchSession* session);
    // The last item of a watch whose reads ended: its failure, if any, is reported after the
    // records before it, and then the session is let go.
    void queue_end(WatchSession* session, DWORD error);
    // Forgets everything waiting for `session`.
    void drop(WatchSession* session) noexcept;
    // A stopped watch whose cancelled read has not completed yet: its owner has gone on, and
    // the port destroys it once the read is over (or when the port ends).
    void adopt(WatchSession* session);
    void forget(WatchSession* session) noexcept;

private:
    static constexpr std::chrono::microseconds slice_length{1000};

    enum class Kind { records, overflow, end };
    struct Delivery {
        WatchSession* session;
        Kind kind;
        std::vector<NotifyRecord> records;
        std::size_t next = 0;
        DWORD error = ERROR_SUCCESS;
    };
    enum class Taken { nothing, completion, quit };

    void run() noexcept;
    Taken take_completion(DWORD timeout) noexcept;
    void deliver_slice() noexcept;
    std::size_t waiting_records(WatchSession* session) const noexcept;

    UniqueKernelHandle port_;
    std::thread thread_;
    // The port's thread's own.
    std::deque<Delivery> deliveries_;
    // The watch the thread last handed records out for: its name is cleared on a change of watch.
    WatchSession* named_for_ = nullptr;
    std::mutex orphans_mutex_;
    std::vector<WatchSession*> orphans_;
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

    ~WatchSession() = default;

    // Stops delivery: returns once no handler of this watch runs, without waiting for the
    // cancelled read, which may complete only after other watches' deliveries. The session
    // then belongs to the port (or is destroyed here when the read is over already).
    static void stop(std::unique_ptr<WatchSession> session) noexcept {
        std::shared_ptr<WatchPort> port;
        {
            // Waits for a handler of this watch only; another watch's may run on meanwhile.
            std::lock_guard delivering(session->delivery_mutex_);
            std::lock_guard lock(session->mutex_);
            session->stopping_ = true;
            if (session->read_pending_)
                ::CancelIoEx(session->handle_.get(), &session->overlapped_);
        }
        {
            std::lock_guard lock(session->mutex_);
            // Dropped outside the session: the last watch ends the port's thread.
            port = std::move(session->port_);
            if (!session->port_done_) {
                session->orphaned_ = true;
                port->adopt(session.release());
            }
        }
        session.reset();
    }

    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    HANDLE handle() const { return handle_.get(); }

    // On the port's thread: a read of this watch ended. The records are copied out and the
    // next read issued before anything is handed out.
    void completed(WatchPort& port, bool ok, DWORD bytes, DWORD error) noexcept {
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            read_pending_ = false;
            stopping = stopping_;
        }
        if (stopping) {
            finish(port);
            return;
        }
        if (!ok && error != ERROR_NOTIFY_ENUM_DIR) {
            // The directory went away, or the read was cancelled: this watch is over.
            end(port, error);
            return;
        }
        const bool overflowed = !ok || bytes == 0;
        std::vector<NotifyRecord> records;
        try {
            if (!overflowed)
                records = parse_notify_buffer(buffer_.get(), bytes);
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
        bool reissued = false;
        DWORD reissue_error = ERROR_SUCCESS;
        {
            std::lock_guard lock(mutex_);
            stopping = stopping_;
            if (!stopping) {
                reissued = issue_read();
                reissue_error = reissued ? ERROR_SUCCESS : ::GetLastError();
            }
        }
        if (stopping) {
            finish(port);
            return;
        }
        try {
            if (overflowed)
                port.queue_overflow(this);
            else if (!records.empty())
                port.queue_records(this, std::move(records));
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
        if (!reissued)
            end(port, reissue_error);
    }

    // On the port's thread: hands out the records from `records[next]` on, returning at the
    // first one past `until`; the index of the first record not handed out.
    std::size_t deliver(const std::vector<NotifyRecord>& records, std::size_t next,
                        std::chrono::steady_clock::time_point until) noexcept {
        std::lock_guard delivering(delivery_mutex_);
        if (stopping())
            return records.size(); // the cancelled read's completion drops the rest
        while (next < records.size()) {
            // The two halves of a rename go out together.
            std::size_t count = 1;
            if (records[next].action == FILE_ACTION_RENAMED_OLD_NAME && next + 1 < records.size() &&
                records[next + 1].action == FILE_ACTION_RENAMED_NEW_NAME)
                count = 2;
            try {
                dispatch_notify_records(std::span<const NotifyRecord>(records).subspan(next, count), directory_,
                                        handlers_);
            } catch (...) {
                report_thread_exception(std::current_exception());
            }
            next += count;
            if (std::chrono::steady_clock::now() >= until)
                break;
        }
        return next;
    }

    void deliver_overflow() noexcept {
        std::lock_guard delivering(delivery_mutex_);
        if (stopping() || !handlers_.overflow)
            return;
        try {
            handlers_.overflow();
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
    }

    // On the port's thread, for the last item of this watch.
    void deliver_end(WatchPort& port, DWORD error) noexcept {
        report_failure(error);
        finish(port);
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

    bool stopping() noexcept {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    // No read is pending any more: the end goes behind the records still waiting.
    void end(WatchPort& port, DWORD error) noexcept {
        try {
            port.queue_end(this, error);
        } catch (...) {
            report_thread_exception(std::current_exception());
            deliver_end(port, error);
        }
    }

    // The port's last touch of the session; a stopped one is destroyed here.
    void finish(WatchPort& port) noexcept {
        port.drop(this);
        bool orphaned = false;
        {
            std::lock_guard lock(mutex_);
            port_done_ = true;
            orphaned = orphaned_;
        }
        if (orphaned) {
            port.forget(this);
            delete this;
        }
    }

    // Unless the owner is stopping this watch: then the end is no failure.
    void report_failure(DWORD error) noexcept {
        std::lock_guard delivering(delivery_mutex_);
        if (stopping() || !handlers_.failed)
            return;
        try {
            handlers_.failed(error);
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
    // No read is pending and nothing waits at the port any more.
    bool port_done_ = false;
    // Stopped while the port still had it: the port destroys it.
    bool orphaned_ = false;
    // Held by the port's thread while it runs a handler of this watch.
    std::mutex delivery_mutex_;
};

WatchPort::~WatchPort() {
    // Key 0 with no overlapped block ends the thread once the packets before it are handled.
    ::PostQueuedCompletionStatus(port_.get(), 0, 0, nullptr);
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach(); // the last watch ended from a handler: the thread ends by itself
    else if (thread_.joinable())
        thread_.join();
    // Stopped watches whose cancelled reads never came back: their handles close with them.
    std::lock_guard lock(orphans_mutex_);
    for (WatchSession* session : orphans_)
        delete session;
    orphans_.clear();
}

void WatchPort::adopt(WatchSession* session) {
    std::lock_guard lock(orphans_mutex_);
    orphans_.push_back(session);
}

void WatchPort::forget(WatchSession* session) noexcept {
    std::lock_guard lock(orphans_mutex_);
    std::erase(orphans_, session);
}

void WatchPort::queue_records(WatchSession* session, std::vector<NotifyRecord> records) {
    if (waiting_records(session) + records.size() > most_waiting_records) {
        drop(session);
        queue_overflow(session);
        return;
    }
    deliveries_.push_back(Delivery{session, Kind::records, std::move(records)});
}

void WatchPort::queue_overflow(WatchSession* session) {
    // One overflow stands for every earlier one still waiting.
    for (const auto& delivery : deliveries_)
        if (delivery.session == session && delivery.kind == Kind::overflow)
            return;
    deliveries_.push_back(Delivery{session, Kind::overflow, {}});
}

void WatchPort::queue_end(WatchSession* session, DWORD error) {
    deliveries_.push_back(Delivery{session, Kind::end, {}, 0, error});
}

void WatchPort::drop(WatchSession* session) noexcept {
    std::erase_if(deliveries_, [&](const Delivery& delivery) { return delivery.session == session; });
    if (named_for_ == session)
        named_for_ = nullptr;
}

std::size_t WatchPort::waiting_records(WatchSession* session) const noexcept {
    std::size_t count = 0;
    for (const auto& delivery : deliveries_)
        if (delivery.session == session)
            count += delivery.records.size() - delivery.next;
    return count;
}

WatchPort::Taken WatchPort::take_completion(DWORD timeout) noexcept {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = ::GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, timeout);
    const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    if (overlapped == nullptr)
        return key == 0 && ok ? Taken::quit : Taken::nothing; // else a time-out, or a failed wait on the port itself
    reinterpret_cast<WatchSession*>(key)->completed(*this, ok != FALSE, bytes, error);
    return Taken::completion;
}

void WatchPort::deliver_slice() noexcept {
    Delivery& front = deliveries_.front();
    WatchSession* const session = front.session;
    if (session != named_for_) {
        // Each watch's delivery names the thread for its own directory.
        ::SetThreadDescription(::GetCurrentThread(), L"");
        named_for_ = session;
    }
    switch (front.kind) {
    case Kind::records:
        front.next = session->deliver(front.records, front.next, std::chrono::steady_clock::now() + slice_length);
        if (front.next >= front.records.size())
            deliveries_.pop_front();
        return;
    case Kind::overflow:
        deliveries_.pop_front();
        session->deliver_overflow();
        return;
    case Kind::end: {
        const DWORD error = front.error;
        deliveries_.pop_front();
        session->deliver_end(*this, error);
        return;
    }
    }
}

void WatchPort::run() noexcept {
    for (;;) {
        // Every read that completed is taken, and issued again, before the next slice goes out.
        const Taken taken = take_completion(deliveries_.empty() ? INFINITE : 0);
        if (taken == Taken::quit)
            return;
        if (taken == Taken::nothing && !deliveries_.empty())
            deliver_slice();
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
        if (session)
            WatchSession::stop(std::move(session));
    }

    void set_include_subdirectories(bool include_subdirectories) override {
        if (session_)
            start(directory_, include_subdirectories);
        else
            include_subdirectories_ = include_subdirectories;
    }

    void stop() noexcept override {
        if (session_)
            WatchSession::stop(std::move(session_));
    }

    std::shared_ptr<const HeldDirectory> watched_directory() const override {
        HANDLE copy = nullptr;
        if (!session_ || !::DuplicateHandle(::GetCurrentProcess(), session_->handle(), ::GetCurrentProcess(), &copy,
                                            0, FALSE, DUPLICATE_SAME_ACCESS))
            return nullptr;
        return std::make_shared<HeldDirectory>(UniqueFileHandle(copy), AbsolutePath(directory_));
    }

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
