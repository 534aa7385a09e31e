#include "core/worker_thread.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "core/contract.h"

namespace zelk {

struct WorkerThread::ExecutionInfo {
    ExecutionInfo(TimedOutFunc job, bool is_init) : job(std::move(job)), is_init(is_init) {}

    TimedOutFunc job;
    // Written by the worker before `done`, read by the caller after it.
    std::exception_ptr exception;
    EventWaitHandle done{EventWaitHandle::Reset::automatic};
    EventWaitHandle released{EventWaitHandle::Reset::automatic};
    const bool is_init;
    // Written by the caller before `released`, read by the worker after it.
    std::atomic<bool> timed_out{false};
    // Guarded by the worker's mutex; read by the worker when it takes the job.
    bool discarded = false;
    // `done` also wakes the caller when the running job shortens its wait (shorten_wait),
    // so a job needs no event of its own for that: the caller looks at `finished`.
    std::atomic<bool> finished{false};
    std::atomic<bool> shortened{false};
    std::atomic<std::uint32_t> shortened_to_ms{0};

    void wait_until_finished() {
        while (!finished)
            done.wait();
    }
};

namespace {

// Sets the event however the scope is left: the worker waits for it without limit.
class SetOnExit {
public:
    explicit SetOnExit(EventWaitHandle& event) : event_(event) {}
    ~SetOnExit() { event_.set(); }
    SetOnExit(const SetOnExit&) = delete;
    SetOnExit& operator=(const SetOnExit&) = delete;

private:
    EventWaitHandle& event_;
};

// The job the calling worker thread is running, for shorten_wait.
thread_local WorkerThread::ExecutionInfo* running_job = nullptr;

void pump_messages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

} // namespace

WorkerThread::TimedOutFunc::TimedOutFunc(std::function<void()> func, std::optional<std::uint32_t> timeout,
                                         std::function<void(std::exception_ptr)> on_completed,
                                         std::function<void()> on_waiting_started)
    : func(std::move(func)), timeout(timeout), on_completed(std::move(on_completed)),
      on_waiting_started(std::move(on_waiting_started)) {}

WorkerThread::WorkerThread(TimedOutFunc init, std::function<void()> on_exit)
    : init_info_(std::make_shared<ExecutionInfo>(std::move(init), true)), on_exit_(std::move(on_exit)) {
    thread_ = std::thread([this] { thread_proc(); });
    try {
        execute_current_thread(*init_info_);
    } catch (...) {
        // A failed initialisation has ended and joined the thread; anything else
        // (a throwing on_waiting_started) must not leave it running unowned.
        if (thread_.joinable()) {
            stop_event_.set();
            thread_.join();
        }
        throw;
    }
}

WorkerThread::~WorkerThread() {
    stop_event_.set();
    if (thread_.joinable())
        thread_.join();
}

void WorkerThread::execute(TimedOutFunc job) {
    auto info = std::make_shared<ExecutionInfo>(std::move(job), false);
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        if (init_failure_)
            failure = init_failure_;
        else
            queue_.push_back(info);
    }
    if (failure) {
        // Nothing will ever run this job: complete it now instead of letting the
        // caller wait for a thread that has ended.
        if (info->job.timeout == 0u) {
            if (info->job.on_completed)
                info->job.on_completed(failure);
            return;
        }
        std::rethrow_exception(failure);
    }
    new_job_event_.set();
    execute_current_thread(*info);
}

bool WorkerThread::is_waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::size_t WorkerThread::discard_queued_jobs() {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (auto& info : queue_)
        if (!std::exchange(info->discarded, true))
            ++count;
    return count;
}

bool WorkerThread::has_completed_callback() const {
    for (const auto& info : queue_)
        if (!info->discarded && info->job.on_completed)
            return true;
    return false;
}

void WorkerThread::execute_current_thread(ExecutionInfo& info) {
    bool timed_out = false;
    if (!info.job.timeout)
        info.wait_until_finished();
    else if (*info.job.timeout == 0)
        timed_out = true;
    else
        timed_out = !wait_timed(info);
    info.timed_out = timed_out;

    {
        SetOnExit release(info.released);
        {
            std::lock_guard lock(mutex_);
            if (!timed_out)
                waiting_ = false;
            else if (info.job.on_completed)
                waiting_ = true;
        }
        if (timed_out && info.job.on_waiting_started)
            info.job.on_waiting_started();
    }

    if (!timed_out && info.exception) {
        if (info.is_init)
            thread_.join(); // the thread ends after a failed initialisation
        std::rethrow_exception(info.exception);
    }
}

bool WorkerThread::wait_timed(ExecutionInfo& info) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(*info.job.timeout);
    bool shortened = false;
    for (;;) {
        const auto left = std::max(milliseconds(0), duration_cast<milliseconds>(deadline - steady_clock::now()));
        const bool woken = info.done.wait(left);
        if (info.finished)
            return true;
        if (!woken)
            return false;
        // Woken by shorten_wait: from now on wait at most what it asked.
        if (!shortened && info.shortened) {
            shortened = true;
            deadline = std::min(deadline, steady_clock::now() + milliseconds(info.shortened_to_ms.load()));
        }
    }
}

void WorkerThread::shorten_wait(std::chrono::milliseconds at_most) {
    if (!ZELK_PRECONDITION(running_job != nullptr))
        return;
    if (running_job->shortened.exchange(true))
        return; // the caller has its shorter wait already
    running_job->shortened_to_ms = static_cast<std::uint32_t>(at_most.count());
    running_job->done.set();
}

void WorkerThread::execute_worker_thread(ExecutionInfo& info, std::exception_ptr forced_exception) {
    bool discarded;
    {
        std::lock_guard lock(mutex_);
        discarded = info.discarded;
    }
    if (forced_exception) {
        info.exception = forced_exception;
    } else if (!discarded && info.job.func) {
        running_job = &info;
        try {
            info.job.func();
        } catch (...) {
            info.exception = std::current_exception();
        }
        running_job = nullptr;
    }
    info.finished = true;
    info.done.set();
    info.released.wait();
    {
        std::lock_guard lock(mutex_);
        if (waiting_ && !has_completed_callback())
            waiting_ = false;
    }
    if (info.timed_out && info.job.on_completed && !discarded)
        info.job.on_completed(info.exception);
}

void WorkerThread::complete_after_failed_init() {
    std::deque<InfoPtr> orphans;
    {
        std::lock_guard lock(mutex_);
        init_failure_ = init_info_->exception;
        orphans.swap(queue_);
        waiting_ = false;
    }
    for (auto& info : orphans)
        execute_worker_thread(*info, init_failure_);
}

void WorkerThread::thread_proc() {
    execute_worker_thread(*init_info_);
    if (init_info_->exception) {
        complete_after_failed_init();
        return;
    }

    HANDLE handles[] = {stop_event_.native_handle(), new_job_event_.native_handle()};
    bool stopping = false;
    for (;;) {
        InfoPtr next;
        {
            std::lock_guard lock(mutex_);
            if (!queue_.empty()) {
                next = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (next) {
            execute_worker_thread(*next);
            continue;
        }
        if (stopping)
            break;
        const DWORD result = ::MsgWaitForMultipleObjectsEx(2, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0) {
            // A job handed in just before the stop may have set its event after our
            // look at the queue: look once more before ending.
            stopping = true;
        } else if (result == WAIT_OBJECT_0 + 2) {
            pump_messages();
        } else if (result != WAIT_OBJECT_0 + 1) {
            ZELK_FAIL();
            stopping = true;
        }
    }
    if (on_exit_)
        on_exit_();
}

} // namespace zelk
