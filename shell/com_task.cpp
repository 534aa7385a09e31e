/*
 * Runs each task on a detached thread that sets up COM for itself, and counts the tasks started
 * but not yet finished in one process-wide counter guarded by a mutex. run_COM_task raises the
 * count before the thread exists, and the thread lowers it only after the task and its captures
 * are destroyed. The blocking waits sleep on a condition variable until the count is zero. The
 * dispatching wait polls the count instead, pumping the caller's messages between checks and
 * posting again any WM_QUIT it removed.
 */
#include "shell/com_task.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "core/auto_co_initialize.h"
#include "core/thread_report.h"

namespace zelk {

namespace {

// Counts the running tasks. Never destroyed: a task may still be ending while the
// process runs its static destructors.
class RunningTasks {
public:
    void started() {
        const std::lock_guard lock(mutex_);
        ++count_;
    }
    void finished() {
        const std::lock_guard lock(mutex_);
        // Only the step to zero wakes waiters, and each waiter rechecks count_ under the lock, so
        // a task started between the wake and the recheck keeps them waiting.
        if (--count_ == 0)
            all_finished_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        all_finished_.wait(lock, [this] { return count_ == 0; });
    }
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // wait_for with a predicate rechecks it once at the timeout, so the result is true exactly
        // when the count is zero at that point.
        return all_finished_.wait_for(lock, timeout, [this] { return count_ == 0; });
    }
    bool none() {
        const std::lock_guard lock(mutex_);
        return count_ == 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable all_finished_;
    int count_ = 0;
};

RunningTasks& running_tasks() {
    // Made once, thread-safely under the static-local rule, and never deleted, so detached threads
    // ending late still find a live mutex.
    static auto* tasks = new RunningTasks;
    return *tasks;
}

void run_task(std::function<void()> task) noexcept {
    try {
        const AutoCoInitialize com;
        // Gone before COM is: it may hold COM objects.
        const auto body = std::move(task);
        if (!body)
            throw std::bad_function_call();
        body();
    } catch (...) {
        // Nothing leaves this noexcept function, so an exception from the task never ends the
        // process through std::terminate.
        report_thread_exception(std::current_exception());
    }
}

} // namespace

void run_COM_task(std::function<void()> task) {
    // Counted before the thread exists, so a wait that begins right after this call already sees
    // the task.
    running_tasks().started();
    try {
        std::thread([task = std::move(task)]() mutable {
            // The task and what it holds are gone before it counts as finished.
            run_task(std::exchange(task, nullptr));
            running_tasks().finished();
        }).detach();
    } catch (...) {
        // std::thread failed to start (std::system_error): the count is undone so that waiters do
        // not hang, and the caller gets the error.
        running_tasks().finished();
        throw;
    }
}

void wait_for_COM_tasks() {
    running_tasks().wait();
}

bool wait_for_COM_tasks(std::chrono::milliseconds timeout) {
    return running_tasks().wait(timeout);
}

bool wait_for_COM_tasks_dispatching(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool quit = false;
    int exit_code = 0;
    while (!running_tasks().none()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // The tasks' end is no message: look again at least every 50 ms.
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left.count(), 50)),
                                      QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is taken off the queue so that the loop keeps running; only the last exit
            // code seen is posted again after the wait.
            if (message.message == WM_QUIT) {
                quit = true;
                exit_code = static_cast<int>(message.wParam);
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    if (quit)
        ::PostQuitMessage(exit_code);
    // Checked again because the loop may have ended on the deadline just as the last task
    // finished.
    return running_tasks().none();
}

} // namespace zelk
