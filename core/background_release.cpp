/*
 * One worker thread, started on first use, frees handed-over callables in the order they came. add
 * queues under the mutex; run pops each item, calls it with the lock released, destroys it and
 * then counts it done; wait records the queued count and sleeps until done catches up.
 */
#include "core/background_release.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zelk {

namespace {

class Releaser {
public:
    void add(std::function<void()> release) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(release));
            ++queued_;
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        changed_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        // Only releases queued before this call are awaited, because later adds raise queued_ but
        // not this target.
        const auto target = queued_;
        changed_.wait(lock, [&] { return done_ >= target || !thread_.joinable(); });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !queue_.empty(); });
            auto release = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            release();
            // The callable and its captures are destroyed outside the lock, before done_ counts
            // it, so wait never returns while they still exist.
            release = nullptr;
            lock.lock();
            ++done_;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    unsigned long long queued_ = 0;
    unsigned long long done_ = 0;
    std::thread thread_;
};

// Never destroyed: lists and sessions in static objects may hand over or wait for
// releases while the program ends.
Releaser& releaser() {
    static Releaser& instance = *new Releaser;
    return instance;
}

} // namespace

void release_in_background(std::function<void()> release) {
    if (release)
        releaser().add(std::move(release));
}

void wait_for_background_releases() {
    releaser().wait();
}

} // namespace zelk
