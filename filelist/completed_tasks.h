#pragma once

#include <functional>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace zelk {

// Results handed from a producer thread to a consumer. The consumer is told once per
// batch: the first result after a retrieval calls `notify` (on the producer's thread,
// outside the lock); later ones only queue until the next retrieval.
template <class T>
class CompletedTasks {
public:
    explicit CompletedTasks(std::function<void()> notify) : notify_(std::move(notify)) {}
    CompletedTasks(const CompletedTasks&) = delete;
    CompletedTasks& operator=(const CompletedTasks&) = delete;

    void add_completed_task(T task) {
        bool call = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            if (!notified_ && notify_) {
                notified_ = true;
                call = true;
            }
        }
        if (call)
            notify_();
    }

    // Several results under one lock, in their order; notifies as one would.
    void add_completed_tasks(std::vector<T> tasks) {
        if (tasks.empty())
            return;
        bool call = false;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty())
                tasks_.swap(tasks);
            else
                tasks_.insert(tasks_.end(), std::make_move_iterator(tasks.begin()),
                              std::make_move_iterator(tasks.end()));
            if (!notified_ && notify_) {
                notified_ = true;
                call = true;
            }
        }
        if (call)
            notify_();
    }

    // The whole batch in the order added.
    std::vector<T> retrieve_completed_tasks() {
        std::vector<T> batch;
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
        notified_ = false;
        return batch;
    }

private:
    const std::function<void()> notify_;
    std::mutex mutex_;
    std::vector<T> tasks_;
    bool notified_ = false;
};

} // namespace zelk
