#pragma once

#include <atomic>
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
#include "filelist/completed_tasks.h"
#include "filelist/delayed_icon_jobs.h"
#include "filelist/extension_icon_cache.h"
#include "filelist/file_records.h"
#include "settings/pictures_to_icon_info.h"

namespace zelk {

class ILoaderPlatform;

// Loads, off the file list's worker thread, each entry's real icon or thumbnail (one icon
// thread) and each subdirectory's sizes (three size threads), and tells the owner once
// per batch that results wait.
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
    // Discards all work and joins the four threads.
    ~FileInfoLoader();
    FileInfoLoader(const FileInfoLoader&) = delete;
    FileInfoLoader& operator=(const FileInfoLoader&) = delete;

    // Each entry replaces a queued job of the same name; icons load in name order.
    void add_icon_jobs(const std::vector<InitialFileInfo>& entries);
    // The same for entries already one per name and in name order.
    void add_sorted_icon_jobs(const std::vector<const ListedEntry*>& entries);
    // Directories only. A directory being summed is stopped and summed again from zero.
    void add_size_jobs(const std::vector<InitialFileInfo>& entries);
    // Returns when every thread is idle and all queued and finished work is gone.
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
    };
    struct CompareQueuedJob {
        bool operator()(const QueuedJob& a, const QueuedJob& b) const { return CompareFileName()(a.name, b.name); }
    };
    using JobSet = std::set<QueuedJob, CompareQueuedJob>;

    // The job slot of one thread. A stopped or cleared slot tells its thread to stop.
    class Job {
    public:
        void assign_job(const InitialFileInfo& job);
        void clear_job();
        void stop();
        void stop_if_name_match(const JobSet& names);
        bool should_continue() const;

    private:
        mutable std::mutex mutex_;
        std::optional<InitialFileInfo> job_;
        bool stop_ = false;
    };

    class Thread {
    public:
        Thread();
        ~Thread();
        void start(std::function<void()> procedure);
        // Asks the thread to report idle and waits (without limit) until it does, or until
        // it has ended: a thread ended by an escaped exception never answers.
        void confirm_sleep();
        void join();
        void set_got_job_event() { got_job_.set(); }
        Job& get_job() { return job_; }
        // Waits for stop, a job or a sleep request: 0, 1 or 2, the lowest set index first.
        int wait(const EventWaitHandle& stop_event);
        void answer_sleep_request() { sleep_confirm_.set(); }

    private:
        std::mutex confirm_mutex_;
        EventWaitHandle got_job_{EventWaitHandle::Reset::automatic};
        EventWaitHandle sleep_request_{EventWaitHandle::Reset::automatic};
        EventWaitHandle sleep_confirm_{EventWaitHandle::Reset::automatic};
        EventWaitHandle ended_{EventWaitHandle::Reset::manual};
        Job job_;
        std::thread thread_;
    };

    // Each entry replaces a queued job of the same name.
    static void add_jobs(JobSet& jobs, const std::vector<InitialFileInfo>& entries, bool directories_only);
    void icons_thread_proc();
    void size_thread_proc(Thread& thread, int number);
    // Takes the first job of `jobs` into the slot, or clears the slot when there is none.
    static std::optional<InitialFileInfo> take_job(JobSet& jobs, Job& slot);
    std::optional<InitialFileInfo> try_take_icon_job();
    std::optional<InitialFileInfo> try_take_size_job(Job& slot);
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

    EventWaitHandle stop_event_{EventWaitHandle::Reset::manual};

    std::mutex cache_mutex_;
    ExtensionIconCache icon_cache_;

    std::atomic<unsigned> icon_size_;

    mutable std::mutex directory_mutex_;
    AbsolutePath directory_;

    std::mutex icon_jobs_mutex_;
    JobSet icon_jobs_;

    DelayedIconJobs delayed_icon_jobs_;
    CompletedTasks<FileIcon> completed_icons_;

    std::mutex size_jobs_mutex_;
    JobSet size_jobs_;

    std::mutex size_results_mutex_;
    std::map<FileName, FileParameters::Size, CompareFileName> size_results_;
    const Callback on_size_ready_;
    bool size_results_notified_ = false;

    Thread icons_thread_;
    std::vector<std::unique_ptr<Thread>> size_threads_;
};

} // namespace zelk
