#pragma once

// Callers on any thread; jobs, on_completed and on_exit run on the worker thread,
// on_waiting_started on the caller's thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/event_wait_handle.h"

namespace zelk {

// One background thread that runs jobs one at a time, in the order they were handed
// in. The initialisation job runs first; the constructor waits for it like any caller.
// While idle the thread pumps its message queue, so windows made on it by a job
// (a hidden notification window) get their messages.
class WorkerThread {
public:
    struct TimedOutFunc {
        // The job; an empty one does nothing and counts as run.
        std::function<void()> func;
        // Absent: the caller waits until the job has run. 0: it does not wait at all.
        // n: it waits at most n ms.
        std::optional<std::uint32_t> timeout;
        // On the worker, after a job whose caller stopped waiting; gets the job's
        // exception or null. Must not throw.
        std::function<void(std::exception_ptr)> on_completed;
        // On the caller's thread when its wait ends without the job having run.
        std::function<void()> on_waiting_started;

        TimedOutFunc() = default;
        TimedOutFunc(std::function<void()> func, std::optional<std::uint32_t> timeout = std::nullopt,
                     std::function<void(std::exception_ptr)> on_completed = {},
                     std::function<void()> on_waiting_started = {});
    };

    struct ExecutionInfo;

    // Throws what the initialisation job threw when it failed while the constructor
    // was still waiting for it; on_exit is then never called.
    WorkerThread(TimedOutFunc init, std::function<void()> on_exit = {});
    // Runs every queued job (with its late callbacks), then on_exit, then joins.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Queues the job and waits for it by its time-out. Throws the job's exception when
    // it waited until the job had run. After a failed initialisation nothing is queued:
    // the initialisation's exception is thrown at once, or, with a time-out of 0, handed
    // to on_completed on this thread.
    void execute(TimedOutFunc job);

    // True while a caller that stopped waiting left an on_completed that has not run.
    bool is_waiting() const;

    // Called by a running job once the part its caller must wait for is done (a
    // directory opened; listing it may take long): the caller waits at most `at_most`
    // more, still within its time-out, and the job may then end late.
    static void shorten_wait(std::chrono::milliseconds at_most);

    // Turns every queued job that has not started into a no-op: neither its func nor
    // its on_completed runs, and a caller still waiting for it returns normally. The
    // running job and jobs queued later are not affected. For closing a list without
    // waiting for work nobody needs any more. Returns how many jobs it turned.
    std::size_t discard_queued_jobs();

private:
    using InfoPtr = std::shared_ptr<ExecutionInfo>;

    void thread_proc();
    void execute_current_thread(ExecutionInfo& info);
    // The wait of a caller with a time-out: true when the job ended in time.
    static bool wait_timed(ExecutionInfo& info);
    void execute_worker_thread(ExecutionInfo& info, std::exception_ptr forced_exception = {});
    void complete_after_failed_init();
    bool has_completed_callback() const;

    EventWaitHandle stop_event_{EventWaitHandle::Reset::automatic};
    EventWaitHandle new_job_event_{EventWaitHandle::Reset::automatic};
    std::deque<InfoPtr> queue_;
    InfoPtr init_info_;
    std::function<void()> on_exit_;
    bool waiting_ = false;
    // Set once the initialisation failed; execute queues nothing from then on.
    std::exception_ptr init_failure_;
    mutable std::mutex mutex_;
    std::thread thread_;
};

} // namespace zelk
