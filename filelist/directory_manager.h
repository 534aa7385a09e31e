#pragma once

// Made, called and destroyed on the UI thread (the list control's thread). Jobs, late
// completions and the shell monitor's callback run on the manager's worker thread; the
// producer callbacks come from the change monitor's and the loader's threads.
// Locks (monitoring, current path, summary, updates, loader pointer) are never nested;
// the closing lock is held only around queueing a job.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "core/absolute_path.h"
#include "core/node_pool.h"
#include "core/auto_co_initialize.h"
#include "core/worker_thread.h"
#include "filelist/directory_presenter.h"
#include "filelist/file_info_loader.h"
#include "filelist/file_records.h"
#include "filesystem/directory_watcher.h"
#include "filesystem/shell_directory_watcher.h"
#include "settings/pictures_to_icon_info.h"
#include "settings/presentation_parameters.h"
#include "toolkit/timer.h"

namespace zelk::ui {
class Window;
} // namespace zelk::ui

namespace zelk {

class HeldDirectory;
class ILoaderPlatform;
class ShownViewRowModel;

// How long the UI thread waits for a listing job before it goes on without it.
inline constexpr std::uint32_t directory_job_wait_milliseconds = 2000;
// How long a new list, a refresh or a change of directory still waits once the directory is open:
// a directory of a few thousand entries is listed by then, a larger one comes in a later message.
inline constexpr std::uint32_t directory_listing_wait_milliseconds = 30;
// How often a shown list checks that its path still names the directory it listed: the
// change monitor follows the directory object, and says nothing when another program
// renames it away, deletes it or puts another one in its place.
inline constexpr std::uint32_t directory_check_milliseconds = 1000;

// What the manager makes its producers from. Empty members take the real ones.
struct DirectoryManagerPlatform {
    using MakeDirectoryWatcher = std::function<std::unique_ptr<DirectoryWatcher>(
        const AbsolutePath& directory, DirectoryWatcher::Observer observer, bool track_subdirectories,
        const ListingChunks& take, const std::function<void()>& watching)>;
    using MakeShellWatcher = std::function<std::unique_ptr<ShellDirectoryWatcher>(
        const AbsolutePath& directory, ShellDirectoryWatcher::Observer observer)>;

    MakeDirectoryWatcher make_directory_watcher;
    MakeShellWatcher make_shell_watcher;
    std::shared_ptr<ILoaderPlatform> loader_platform;
    // Replaces the presenter's 50 ms system timer (tests tick it themselves).
    std::unique_ptr<ui::ITimer> job_timer;
    std::uint32_t wait_milliseconds = directory_job_wait_milliseconds;
    // Within that, how long a listing still waits once the directory is open.
    std::uint32_t listing_wait_milliseconds = directory_listing_wait_milliseconds;
    // Called by the destructor once new jobs are refused and queued ones dropped, before
    // it waits for the running job (tests release a held job from it).
    std::function<void()> closing_started;
    // Called on the worker right before a listing drops the loader's pending work, which
    // waits for the running icon or size job (tests release a held job from it).
    std::function<void()> loader_work_dropping;
    // Told on the worker thread when the change monitor stopped following the directory
    // (deleted, renamed, a share gone); a refresh or change of directory restarts it.
    std::function<void(std::exception_ptr failure, const AbsolutePath& directory)> watch_failed;
    // Told on the worker thread when the path shown names no directory any more (deleted,
    // renamed away, a file in its place); the rows are emptied already.
    std::function<void(const AbsolutePath& directory)> directory_removed;
    // Replaces the system timer of the directory check (tests tick it themselves).
    std::unique_ptr<ui::ITimer> check_timer;
};

// Keeps one file list's directory listed and current without blocking the UI thread.
// Listings run on the worker; the UI thread waits for them at most 2000 ms (only until the
// directory is open and 30 ms more), after which the outcome arrives through the
// completion on the worker thread. Change
// batches, icons and sizes are queued on the worker as jobs and reach the rows
// through the presenter.
class DirectoryManager {
public:
    // Gets the failure, or null.
    using Completion = std::function<void(std::exception_ptr failure)>;
    // Gets the failure (or null) and the directory the list shows afterwards: the new
    // one, or after a failure the one the manager went on showing.
    using DirectoryCompletion = std::function<void(std::exception_ptr failure, const AbsolutePath& shown)>;
    using NoExceptionCompletion = std::function<void()>;

    // Lists `path` on the worker and waits for it by the wait time: a failure within it
    // is thrown (and no thread of the manager remains); after it the manager is waiting
    // and `init_completed` (may be empty) reports the outcome on the worker thread.
    // The row model is made by the caller for the list control, with `view` shown.
    // Precondition: called on the list control's thread.
    DirectoryManager(AbsolutePath path, bool track_subdirectories, bool monitor_changes,
                     const ui::Window& list_control, std::unique_ptr<IRowModel> row_model,
                     const PresentationParameters& view, const PicturesToIconInfo& pictures,
                     Completion init_completed, DirectoryManagerPlatform platform = {});
    // Queued jobs that have not started are dropped without their completions; a
    // running job is waited for.
    ~DirectoryManager();
    DirectoryManager(const DirectoryManager&) = delete;
    DirectoryManager& operator=(const DirectoryManager&) = delete;

    // Each throws the job's failure within the wait time; after it the job goes on and
    // its completion runs on the worker thread when it ends. A completion is never
    // called when the call returned in time or threw. A refresh or view change that
    // fails late still calls its completion; the list keeps what it showed.
    void change_directory(const AbsolutePath& path, DirectoryCompletion completion);
    void refresh(NoExceptionCompletion completion);
    // A late failure reaches the completion: the rows keep the view they show.
    void change_view_mode(const PresentationParameters& view, Completion completion);
    // Only the rows' order changed (the sort column or direction): the rows sort what they
    // hold; listings queued from now on are sorted by the new order. Returns at once.
    void change_order(const PresentationParameters& view);

    void update_priorities(const PriorityGroups& groups);
    // Kept for a loader not made yet, too.
    void update_pictures_info(const PicturesToIconInfo& pictures);
    // The icons of these entries (the rows in view) are made before the others queued.
    void prioritize_icons(std::vector<FileName> names);
    // Applies after every listing queued before it.
    void set_selection_and_focus_if_in_list(const AbsolutePath& path);

    // The two gates. Opening one takes what the producers collected meanwhile.
    void set_file_changes_monitoring_mode(bool on);
    void set_directory_updates_mode(bool on);
    void set_subdirectories_tracking_mode(bool on);

    bool is_waiting() const;
    // False when the path of the rows names another directory than the one they were
    // listed from, or none: operations on them must not act. That directory is then
    // listed again, or left when it is gone. Opens the path (a few ms).
    bool rows_current();

    DirectoryPresenter& get_directory_presenter() { return presenter_; }
    const DirectoryPresenter& get_directory_presenter() const { return presenter_; }

    // The producers' callbacks: each only queues a job (time-out 0) and returns.
    void on_changed_files();
    void on_shell_directory_changes();
    void on_icons_ready();
    void on_size_ready();

private:
    // In a pool of their own: given back to the system with the listing.
    using Entries = std::unordered_set<ListedEntry, ListedEntryHash, ListedEntryEqual, PoolAllocator<ListedEntry>>;
    // A listing's records and the mirror of them. With a fill preparation the records go
    // to it as they are made.
    struct ListingRecords {
        std::unique_ptr<FillPreparation> fill;
        std::vector<InitialFileInfo> records;
        Entries entries;
        // The directories, when the view shows sizes.
        std::vector<InitialFileInfo> size_jobs;
    };
    // Records that go to the presenter's fill preparation when it has one.
    ListingRecords listing_for_fill() const;

    WorkerThread::TimedOutFunc make_init_job(unsigned icon_size, bool track_subdirectories,
                                             const AbsolutePath& path, Completion init_completed);
    WorkerThread::TimedOutFunc make_no_exception_job(std::function<void()> job,
                                                     NoExceptionCompletion completion);
    void queue(std::function<void()> job);
    // Worker thread: the UI thread has what it waits for once the directory is open.
    std::function<void()> shorten_wait() const;

    // Worker thread.
    void worker_thread_init(unsigned icon_size, bool track_subdirectories, const AbsolutePath& path);
    void tear_down_producers() noexcept;
    void worker_thread_change_directory(const AbsolutePath& path);
    void roll_back_change_directory(const AbsolutePath& previous) noexcept;
    void worker_thread_refresh();
    void worker_thread_change_view_mode(const PresentationParameters& view);
    void worker_thread_cleanup();
    void worker_thread_on_changed_files();
    // Lists the directory again and hands the rows only what differs from the mirror.
    void worker_thread_merge_listing();
    void worker_thread_on_shell_directory_changes();
    void worker_thread_on_icons_ready();
    void worker_thread_on_size_ready();
    // True when the path no longer names the directory listed: it was listed again (a
    // new directory there) or its rows were dropped (none there).
    bool worker_thread_check_directory();
    void list_replaced_directory(const AbsolutePath& path);
    void leave_removed_directory(const AbsolutePath& path);
    // Shows the path with no rows, its entries forgotten and their pending work dropped.
    void drop_rows(const AbsolutePath& path);
    void queue_directory_check();
    void on_change_directory_completed(std::exception_ptr failure, const DirectoryCompletion& completion,
                                       const AbsolutePath& failed_path);
    void make_shell_watcher(const AbsolutePath& path);
    // Makes `listing` from the chunks of a listing of `directory`, each while the next is
    // still being read; a chunk is dropped as soon as its records exist.
    ListingChunks make_records(const AbsolutePath& directory, ListingRecords& listing);
    // `name` is the entry's name, copied or taken from a listing no longer needed; it is
    // read through `entry` until the record takes it.
    InitialFileInfo create_initial_file_info(const FindFileData& entry, FileName&& name, bool with_icon,
                                             bool with_time, bool with_size, const SizeOnDiskFunction& size_on_disk);
    SizeOnDiskFunction listing_size_on_disk(const AbsolutePath& directory);
    void queue_loader_work(const std::vector<InitialFileInfo>& records);
    // The listed entries' icons in name order, once the rows have them.
    void queue_sorted_icon_jobs();
    // The listed entries' icons and sizes again, after a listing meant to replace them
    // failed: their pending work was dropped before it started.
    void queue_listed_work();
    void set_view(const PresentationParameters& view);
    void drop_loader_work();
    // The mirror becomes listed_entries_ and the records the loader's work, then they (or
    // the prepared fill that took them) go to `deliver` (the presenter), then the "." row
    // is made again.
    using Delivery = std::function<void(std::vector<InitialFileInfo>, std::shared_ptr<PreparedFill>)>;
    void take_listing(ListingRecords listing, const Delivery& deliver);
    void update_current_directory_size();
    AbsolutePath copy_current_path();

    // UI thread.
    void on_change_directory_waiting_started(const AbsolutePath& path);

    bool file_changes_monitoring();
    bool directory_updates();
    bool closing();

    // First, so that the thread is checked before anything is made.
    const bool constructed_on_ui_thread_;
    const DirectoryManagerPlatform::MakeDirectoryWatcher make_directory_watcher_;
    const DirectoryManagerPlatform::MakeShellWatcher make_shell_watcher_;
    const std::shared_ptr<ILoaderPlatform> loader_platform_;
    const std::uint32_t wait_milliseconds_;
    const std::uint32_t listing_wait_milliseconds_;
    std::function<void()> closing_started_;
    const std::function<void()> loader_work_dropping_;
    const std::function<void(std::exception_ptr, const AbsolutePath&)> watch_failed_;
    const std::function<void(const AbsolutePath&)> directory_removed_;

    // The view the worker makes records and fills for: the one the rows show once what
    // the worker delivered is applied. A view change that fails leaves it as it was.
    // Worker thread only.
    PresentationParameters view_;
    bool time_columns_shown_;
    bool size_columns_shown_;

    // The pointer is written on the worker and read by update_pictures_info on the UI
    // thread, both under the lock; the worker reads it without.
    std::mutex loader_mutex_;
    PicturesToIconInfo pictures_;
    std::unique_ptr<FileInfoLoader> loader_;

    std::optional<AutoCoInitialize> com_;
    std::unique_ptr<DirectoryWatcher> directory_watcher_;
    std::unique_ptr<ShellDirectoryWatcher> shell_watcher_;
    // The worker's mirror of the listed entries; worker thread only.
    Entries listed_entries_;
    // Counts the listings taken; worker thread only.
    std::uint64_t listings_ = 0;
    // The directory object of the last listing, and when its path was last checked;
    // worker thread only.
    std::shared_ptr<const HeldDirectory> listed_directory_;
    std::uint64_t directory_checked_at_ = 0;
    std::atomic<bool> directory_check_queued_{false};

    std::mutex monitoring_mutex_;
    bool file_changes_monitoring_;

    std::mutex current_path_mutex_;
    AbsolutePath current_path_;

    std::mutex summary_mutex_;
    FileParameters::Size current_directory_size_;

    std::mutex updates_mutex_;
    bool directory_updates_ = true;

    // Set by the destructor: from then on queue() drops what producers still send, so
    // closing waits only for the job running at that moment.
    std::mutex closing_mutex_;
    bool closing_ = false;

    // The directory object of the last listing, by its number, until the rows show it.
    std::mutex rows_directory_mutex_;
    std::pair<std::uint64_t, std::shared_ptr<const HeldDirectory>> next_rows_directory_;
    // The directory object of the listing the rows show, and the timer of the check
    // while the list is shown (UI thread).
    std::shared_ptr<const HeldDirectory> rows_directory_;
    std::unique_ptr<ui::ITimer> check_timer_;
    // Owned by the presenter; knows which view the rows show (UI thread).
    ShownViewRowModel* shown_rows_;
    DirectoryPresenter presenter_;
    // Last: made last, destroyed first, so no job outlives the members it uses.
    WorkerThread worker_;
};

} // namespace zelk
