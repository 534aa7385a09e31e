/*
 * Keeps put-off icon jobs first in, first out: get_job takes the front, and reinsert appends a
 * retried job with a fresh last try unless its time since start has run out.
 */
#include "filelist/delayed_icon_jobs.h"

namespace zelk {

void DelayedIconJobs::add(const InitialFileInfo& info) {
    // The clock is read before locking, so the clock function never runs under the lock.
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    jobs_.push_back(DelayedIconJob{info, now, now});
}

std::optional<DelayedIconJobs::DelayedIconJob> DelayedIconJobs::get_job() {
    std::lock_guard lock(mutex_);
    if (jobs_.empty())
        return std::nullopt;
    DelayedIconJob job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

void DelayedIconJobs::reinsert(DelayedIconJob job) {
    // Checked without the lock; the test is strictly greater, so a job at exactly 500 ms is still
    // kept.
    if (is_time_out(job))
        return;
    job.last_try_time = clock_();
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
}

bool DelayedIconJobs::update_if_exists(const InitialFileInfo& info) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    for (auto& job : jobs_) {
        // Matched by name only; the first match restarts and keeps its stored info.
        if (job.info.name == info.name) {
            job.start_time = now;
            return true;
        }
    }
    return false;
}

void DelayedIconJobs::clear() {
    std::lock_guard lock(mutex_);
    jobs_.clear();
}

bool DelayedIconJobs::empty() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty();
}

bool DelayedIconJobs::is_recently_tried(const DelayedIconJob& job, std::chrono::milliseconds milliseconds) const {
    return clock_() - job.last_try_time < milliseconds;
}

bool DelayedIconJobs::is_time_out(const DelayedIconJob& job) const {
    return clock_() - job.start_time > give_up_after;
}

} // namespace zelk
