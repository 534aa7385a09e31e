#include "shell/com_task.h"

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
        if (--count_ == 0)
            all_finished_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        all_finished_.wait(lock, [this] { return count_ == 0; });
    }
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return all_finished_.wait_for(lock, timeout, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_finished_;
    int count_ = 0;
};

RunningTasks& running_tasks() {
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
        report_thread_exception(std::current_exception());
    }
}

} // namespace

void run_COM_task(std::function<void()> task) {
    running_tasks().started();
    try {
        std::thread([task = std::move(task)]() mutable {
            // The task and what it holds are gone before it counts as finished.
            run_task(std::exchange(task, nullptr));
            running_tasks().finished();
        }).detach();
    } catch (...) {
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

} // namespace zelk
