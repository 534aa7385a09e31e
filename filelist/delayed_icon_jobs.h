#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "filelist/file_records.h"

namespace zelk {

// Icon jobs put off because another program holds the file open. Any thread: each
// operation takes the object's own lock. Times come from a
// steady clock: a change of the system time must neither freeze nor hurry the retries.
class DelayedIconJobs {
public:
    using Clock = std::chrono::steady_clock;
    using ClockFunction = std::function<Clock::time_point()>;

    struct DelayedIconJob {
        InitialFileInfo info;
        Clock::time_point start_time;
        Clock::time_point last_try_time;
    };

    explicit DelayedIconJobs(ClockFunction clock = &Clock::now) : clock_(std::move(clock)) {}

    // Appends a new record; its start and last try are now.
    void add(const InitialFileInfo& info);
    // Removes and returns the first record.
    std::optional<DelayedIconJob> get_job();
    // Puts a retried job back at the end, or drops it for good once more than 500 ms have
    // passed since its start.
    void reinsert(DelayedIconJob job);
    // A record of that name restarts its 500 ms (keeping its stored entry): true.
    bool update_if_exists(const InitialFileInfo& info);
    void clear();
    bool empty() const;

    // Less than `milliseconds` since the job's last try.
    bool is_recently_tried(const DelayedIconJob& job, std::chrono::milliseconds milliseconds) const;
    // More than 500 ms since the job's start.
    bool is_time_out(const DelayedIconJob& job) const;

    static constexpr std::chrono::milliseconds retry_interval{50};
    static constexpr std::chrono::milliseconds give_up_after{500};

private:
    const ClockFunction clock_;
    mutable std::mutex mutex_;
    std::deque<DelayedIconJob> jobs_;
};

} // namespace zelk
