#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core/absolute_path.h"
#include "core/event_wait_handle.h"
#include "core/node_pool.h"
#include "filelist/completed_tasks.h"
#include "filelist/delayed_icon_jobs.h"
#include "filelist/extension_icon_cache.h"
#include "filelist/file_records.h"
#include "settings/pictures_to_icon_info.h"

namespace zelk {

class ILoaderPlatform;

// What the loaders of the process did so far (for figures): jobs queued, replaced by a later
// one of the same name while queued, dropped unrun (their entries went, or the list was
// reset) and run, and the processor time of the loader threads that have ended.
struct LoaderTotals {
    std::uint64_t icon_jobs_queued = 0;
    std::uint64_t icon_jobs_replaced = 0;
    std::uint64_t icon_jobs_dropped = 0;
    std::uint64_t icon_jobs_run = 0;
    std::uint64_t size_jobs_queued = 0;
    std::uint64_t size_jobs_replaced = 0;
    std::uint64_t size_jobs_dropped = 0;
    std::uint64_t size_jobs_run = 0;
    double icon_threads_ms = 0;
    double size_threads_ms = 0;
};

// Loads, off the file list's worker thread, each entry's real icon or thumbnail (one icon
// thread) and each subdirectory's sizes (up to three size threads), and tells the owner once
// per batch that results wait (of icons, at most every 50 ms while the icon thread works).
// The threads run only while there is work: each starts when jobs come and ends once its
// queue is empty.
// Made, used and destroyed on the owner's worker thread; update_pictures_info comes
// from the UI thread. Lock order: a job queue before a job slot; the size results
// before a job slot and before whatever on_size_ready takes.
class FileInfoLoader {
public:
    using Callback = std::function<void()>;

    // `on_icons_ready` runs on the icon thread outside every loader lock; `on_size_ready`
    // on a size thread under the size-results lock. Both must only post work and return;
    // `on_size_ready` must never wait for a thread that calls retrieve_sizes.
    // Precondition: icon_size is a positive multiple of 16. `platform` is not null.
    FileInfoLoader(AbsolutePath directory, PicturesToIconInfo pictures_info, unsigned icon_size,
                   Callback on_icons_ready, Callback on_size_ready, std::shared_ptr<ILoaderPlatform> platform);
    // Discards all work and waits for the threads to end.
    ~FileInfoLoader();
    FileInfoLoader(const FileInfoLoader&) = delete;
    FileInfoLoader& operator=(const FileInfoLoader&) = delete;

    // Each entry replaces a queued job of the same name; icons load in name order.
    void add_icon_jobs(const std::vector<InitialFileInfo>& entries);
    // The same for entries already one per name and in name order.
    void add_sorted_icon_jobs(const std::vector<const ListedEntry*>& entries);
    // Any thread: the icons of these entries (the rows in view) come before the other
    // queued ones, in this order, also when their jobs are queued later. Replaces the
    // names given before; reset_jobs forgets them.
    void prioritize_icon_jobs(std::vector<FileName> names);
    // Directories only. A directory being summed is stopped and summed again from zero.
    void add_size_jobs(const std::vector<InitialFileInfo>& entries);
    // The entries are gone or replaced: their queued jobs and waiting results are dropped,
    // and a running job of theirs ends without a result.
    void drop_jobs(const std::vector<FileName>& names);
    // Returns when every thread has ended and all queued and finished work is gone.
    void reset_jobs();
    void change_directory(const AbsolutePath& directory);

    std::vector<FileIcon> retrieve_icons();
    // In name order.
    std::vector<DirectorySize> retrieve_sizes();

    IconBitmap default_icon(const FileName& name, bool is_directory);
    // Forgets the default icons and the icons the platform converted.
    void reset_cache();
    void set_icons_size(unsigned icon_size);
    // From the UI thread; later jobs use the new rules.
    void update_pictures_info(const PicturesToIconInfo& pictures_info);

    // Times of the entry; a failure leaves the remaining ones absent.
    FileParameters::Time get_time(const AbsolutePath& path) const;
    FileParameters::Time get_time(const FileName& name) const;
    // Throws SystemError when the size on disk cannot be read (the volume, or the file).
    std::uint64_t get_file_size_on_disk(const FileName& name, std::uint64_t size) const;
    // The same for a file of any directory.
    std::uint64_t file_size_on_disk(const AbsolutePath& path, std::uint64_t size) const;

    AbsolutePath get_directory() const;
    // Loader threads running now (for tests and figures).
    int running_threads();
    static LoaderTotals process_totals();

private:
    // What a queued job keeps of its entry: the loader reads no more of it, and a large
    // listing waits here whole.
    struct QueuedJob {
        FileName name;
        FileAttributes attributes;
        std::uint64_t size = 0;

        explicit QueuedJob(const InitialFileInfo& entry)
            : name(entry.name), attributes(entry.attributes), size(entry.size) {}
        explicit QueuedJob(const ListedEntry& entry)
            : name(entry.name), attributes(entry.attributes), size(entry.size) {}
        // A key to look a job up by.
        explicit QueuedJob(FileName key) : name(std::move(key)) {}
    };
    struct CompareQueuedJob {
        bool operator()(const QueuedJob& a, const QueuedJob& b) const { return CompareFileName()(a.name, b.name); }
    };
    // In a pool: a listing's jobs are queued again at every view change.
    using JobSet = std::set<QueuedJob, CompareQueuedJob, PoolAllocator<QueuedJob>>;

    // The job slot of one thread. A stopped or cleared slot tells its thread to stop.
    class Job {
    public:
        void assign_job(const InitialFileInfo& job);
        void clear_job();
        void stop();
        void stop_if_name_match(const JobSet& names);
        bool should_continue() const;
        // Runs `f` unless the job was stopped, and holds a stop off until it returns.
        template <class F>
        void unless_stopped(F&& f) const {
            std::lock_guard lock(mutex_);
            if (!stop_)
                f();
        }

    private:
        mutable std::mutex mutex_;
        std::optional<InitialFileInfo> job_;
        bool stop_ = false;
    };

    // One loader thread, started when its queue gets work and ended when the queue is
    // empty: an idle list keeps none of them. `running` is guarded by the lock of the
    // queue the thread serves, so that a job added as the thread decides to end always
    // finds a thread.
    class Thread {
    public:
        Thread() = default;
        ~Thread() { join(); }
        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;

        // Under the queue's lock, on the owner's thread: starts the procedure unless the
        // thread runs. A thread that cannot be made now leaves the work queued for the
        // next start (the entries keep their default icons meanwhile).
        void start_if_idle(std::function<void()> procedure);
        // Under the queue's lock, from the thread itself: it ends now.
        void mark_ended() { running_ = false; }
        bool is_running() const { return running_; }
        // Waits for an ending thread; never with the queue's lock held.
        void join();
        Job& get_job() { return job_; }

    private:
        bool running_ = false;
        Job job_;
        std::thread thread_;
    };

    // Each entry replaces a queued job of the same name.
    static void add_jobs(JobSet& jobs, const std::vector<InitialFileInfo>& entries, bool directories_only);
    void start_icons_thread();
    // Starts idle size threads for the queued jobs that no running thread will take.
    void start_size_threads();
    void icons_thread_proc();
    void size_thread_proc(Thread& thread, int number);
    // Takes the first job of `jobs` into the slot, or clears the slot when there is none.
    static std::optional<InitialFileInfo> take_job(JobSet& jobs, Job& slot);
    // The first queued job of a prioritized name, else the first job.
    std::optional<InitialFileInfo> take_icon_job();
    // No job left: the thread is marked ended under the same lock and gets none.
    std::optional<InitialFileInfo> take_size_job_or_end(Thread& thread);
    void perform_icon_job(const InitialFileInfo& info, const std::optional<DelayedIconJobs::DelayedIconJob>& delayed);
    void perform_size_job(Job& slot, const InitialFileInfo& job);
    std::uint64_t file_size_on_disk(const AbsolutePath& file, std::uint64_t size,
                                    const std::optional<std::int64_t>& cluster);
    void report_size_job(const Job& slot, const FileName& name, const FileParameters::Size& size,
                         std::uint64_t& last_directories, std::uint64_t& last_files);
    AbsolutePath path_of(const FileName& name) const;

    const std::shared_ptr<ILoaderPlatform> platform_;

    mutable std::mutex pictures_mutex_;
    PicturesToIconInfo pictures_info_;

    // Set while reset_jobs waits for the threads: it cuts short the pause between retries.
    EventWaitHandle reset_event_{EventWaitHandle::Reset::manual};

    std::mutex cache_mutex_;
    ExtensionIconCache icon_cache_;

    std::atomic<unsigned> icon_size_;

    mutable std::mutex directory_mutex_;
    AbsolutePath directory_;

    std::mutex icon_jobs_mutex_;
    JobSet icon_jobs_;
    // Names whose icons go first, in order, and the jobs taken since one of them was.
    // Guarded by the icon-jobs lock.
    std::deque<FileName> first_icon_jobs_;
    int fruitless_passes_ = 0;

    DelayedIconJobs delayed_icon_jobs_;
    CompletedTasks<FileIcon> completed_icons_;

    std::mutex size_jobs_mutex_;
    JobSet size_jobs_;

    std::mutex size_results_mutex_;
    std::map<FileName, FileParameters::Size, CompareFileName> size_results_;
    const Callback on_size_ready_;
    bool size_results_notified_ = false;

    // Guarded by the icon-jobs lock and the size-jobs lock respectively.
    Thread icons_thread_;
    std::vector<std::unique_ptr<Thread>> size_threads_;
};

} // namespace zelk
