#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zelk {

// Results handed from a producer thread to a consumer. The consumer is told once per
// batch: the first result after a retrieval calls `notify` (on the producer's thread,
// outside the lock); later ones only queue until the next retrieval.
//
// With a spacing, notifications come no closer together than that: a result that comes
// sooner is held until the producer calls notify_held. Under Wine each notification costs
// the consumer a wake-up worth as much as a cheap result itself (an icon of a type's own).
//
// Results wait in runs of modest size: under Wine the first touch of a freshly allocated
// big block costs many microseconds per page, and one vector growing by doubling to
// thousands of results made the producer pay that again and again.
template <class T>
class CompletedTasks {
public:
    explicit CompletedTasks(std::function<void()> notify, std::chrono::milliseconds spacing = {})
        : notify_(std::move(notify)), spacing_(spacing) {}
    CompletedTasks(const CompletedTasks&) = delete;
    CompletedTasks& operator=(const CompletedTasks&) = delete;

    void add_completed_task(T task) {
        bool call = false;
        {
            std::lock_guard lock(mutex_);
            if (runs_.empty() || runs_.back().size() >= run_size)
                runs_.emplace_back();
            runs_.back().push_back(std::move(task));
            call = claim_notification();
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
            runs_.push_back(std::move(tasks));
            call = claim_notification();
        }
        if (call)
            notify_();
    }

    enum class Release { when_due, now };
    // Producer: notifies of held results, once the spacing since the last notification has
    // passed or now (the producer has no more work for now).
    void notify_held(Release release) {
        {
            std::lock_guard lock(mutex_);
            if (!held_ || notified_ || !notify_)
                return;
            const auto now = Clock::now();
            if (release == Release::when_due && last_notification_ && now - *last_notification_ < spacing_)
                return;
            held_ = false;
            notified_ = true;
            last_notification_ = now;
        }
        notify_();
    }

    // Everything queued since the last retrieval, in the runs it waited in (a batch added
    // whole is one run), in order; no result is moved again.
    std::vector<std::vector<T>> retrieve_completed_runs() {
        std::vector<std::vector<T>> runs;
        std::lock_guard lock(mutex_);
        runs.swap(runs_);
        notified_ = false;
        held_ = false;
        return runs;
    }

    // Drops the results waiting that `unwanted` names.
    template <class Predicate>
    void remove_if(Predicate unwanted) {
        std::lock_guard lock(mutex_);
        for (auto& run : runs_)
            std::erase_if(run, unwanted);
    }

    // The whole batch in the order added, as one vector.
    std::vector<T> retrieve_completed_tasks() {
        std::vector<std::vector<T>> runs = retrieve_completed_runs();
        // Joined outside the lock, so the producer never waits for it.
        if (runs.size() == 1)
            return std::move(runs.front());
        std::size_t count = 0;
        for (const auto& run : runs)
            count += run.size();
        std::vector<T> batch;
        batch.reserve(count);
        for (auto& run : runs)
            batch.insert(batch.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
        return batch;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t run_size = 256;

    bool claim_notification() {
        if (notified_ || !notify_)
            return false;
        if (spacing_.count() > 0) {
            const auto now = Clock::now();
            if (last_notification_ && now - *last_notification_ < spacing_) {
                held_ = true;
                return false;
            }
            last_notification_ = now;
        }
        notified_ = true;
        return true;
    }

    const std::function<void()> notify_;
    const std::chrono::milliseconds spacing_;
    std::mutex mutex_;
    std::vector<std::vector<T>> runs_;
    // Told and not yet retrieved; results waiting untold.
    bool notified_ = false;
    bool held_ = false;
    std::optional<Clock::time_point> last_notification_;
};

} // namespace zelk
