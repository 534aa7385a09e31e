#include "filelist/directory_manager.h"

#include <algorithm>

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/background_release.h"
#include "core/contract.h"
#include "core/shell_exception.h"
#include "core/system_error.h"
#include "core/thread_report.h"
#include "filelist/columns_manager.h"
#include "filelist/loader_platform_impl.h"
#include "filesystem/directory_identity.h"
#include "filesystem/file_helper.h"
#include "toolkit/thread_name.h"
#include "toolkit/window.h"

namespace zelk {

// Passes every call on to the caller's row model and remembers which kinds of optional
// columns the rows show, so that values made on the UI thread fit the rows and not a
// view that a job is still bringing in. UI thread only.
class ShownViewRowModel final : public IRowModel {
public:
    ShownViewRowModel(std::unique_ptr<IRowModel> rows, const PresentationParameters& view)
        : rows_(std::move(rows)), shows_time_(contains_time(view)), shows_size_(contains_size(view)) {}

    bool shows_time() const { return shows_time_; }
    bool shows_size() const { return shows_size_; }

    void apply_begin_end_update(const std::function<void()>& update) override { rows_->apply_begin_end_update(update); }
    void preserve_selection(const std::function<void()>& update) override { rows_->preserve_selection(update); }
    std::unique_ptr<FillPreparation> begin_fill_preparation(const PresentationParameters& view) const override {
        return rows_->begin_fill_preparation(view);
    }
    void use_prepared_fill(std::shared_ptr<PreparedFill> prepared) override {
        rows_->use_prepared_fill(std::move(prepared));
    }
    void update_file_list(const std::vector<InitialFileInfo>& entries) override { rows_->update_file_list(entries); }
    void refresh_file_list(const std::vector<InitialFileInfo>& entries) override { rows_->refresh_file_list(entries); }
    void change_directory(const AbsolutePath& directory, const AbsolutePath& file_to_select,
                          const std::vector<InitialFileInfo>& entries) override {
        rows_->change_directory(directory, file_to_select, entries);
    }
    void change_view_mode(const PresentationParameters& view, const std::vector<InitialFileInfo>& entries) override {
        shows_time_ = contains_time(view);
        shows_size_ = contains_size(view);
        rows_->change_view_mode(view, entries);
    }
    void update_priorities(const PriorityGroups& groups) override { rows_->update_priorities(groups); }
    void update_current_directory_parameters(const FileParameters& parameters) override {
        rows_->update_current_directory_parameters(parameters);
    }
    void change_file_list(const std::vector<FileName>& deleted, const std::vector<InitialFileInfo>& added,
                          const std::vector<ChangedFileInfo>& changed) override {
        rows_->change_file_list(deleted, added, changed);
    }
    void update_file_icons(const std::vector<FileIcon>& icons) override { rows_->update_file_icons(icons); }
    void update_file_parameters(const std::vector<ChangedFileInfo>& changes) override {
        rows_->update_file_parameters(changes);
    }
    void set_selection_and_focus_if_in_list(const AbsolutePath& path) override {
        rows_->set_selection_and_focus_if_in_list(path);
    }
    std::vector<AbsolutePath> selected_files() const override { return rows_->selected_files(); }
    std::optional<AbsolutePath> focused_file() const override { return rows_->focused_file(); }
    AbsolutePath list_item_to_path(int row) const override { return rows_->list_item_to_path(row); }
    bool is_list_item_parent_directory(int row) const override { return rows_->is_list_item_parent_directory(row); }
    bool is_list_item_current_directory(int row) const override {
        return rows_->is_list_item_current_directory(row);
    }
    void select_by_lowercase_extenison(const std::set<std::wstring>& extensions) override {
        rows_->select_by_lowercase_extenison(extensions);
    }
    void select_by_lowercase_name_without_extension(const std::set<std::wstring>& names) override {
        rows_->select_by_lowercase_name_without_extension(names);
    }
    void select_all() override { rows_->select_all(); }
    void select_all_files() override { rows_->select_all_files(); }

private:
    std::unique_ptr<IRowModel> rows_;
    bool shows_time_;
    bool shows_size_;
};

namespace {

std::unique_ptr<IRowModel> wrap_row_model(std::unique_ptr<IRowModel> rows, const PresentationParameters& view,
                                          ShownViewRowModel*& wrapper) {
    auto wrapped = std::make_unique<ShownViewRowModel>(std::move(rows), view);
    wrapper = wrapped.get();
    return wrapped;
}

DirectoryManagerPlatform::MakeDirectoryWatcher directory_watcher_factory(
    DirectoryManagerPlatform::MakeDirectoryWatcher make) {
    if (make)
        return make;
    return [](const AbsolutePath& directory, DirectoryWatcher::Observer observer, bool track_subdirectories,
              const ListingChunks& take, const std::function<void()>& watching) {
        return std::make_unique<DirectoryWatcher>(directory, std::move(observer), track_subdirectories, take,
                                                  make_platform_directory_watcher(),
                                                  DirectoryWatcher::list_in_chunks, watching);
    };
}

DirectoryManagerPlatform::MakeShellWatcher shell_watcher_factory(DirectoryManagerPlatform::MakeShellWatcher make) {
    if (make)
        return make;
    return [](const AbsolutePath& directory, ShellDirectoryWatcher::Observer observer) {
        return std::make_unique<ShellDirectoryWatcher>(directory, std::move(observer));
    };
}

std::shared_ptr<ILoaderPlatform> loader_platform_or_default(std::shared_ptr<ILoaderPlatform> platform) {
    if (platform)
        return platform;
    return std::make_shared<LoaderPlatformImpl>();
}

// Thrown into a listing between two chunks when the list is closing.
struct ListingStopped final : std::exception {
    const char* what() const noexcept override { return "The list was closed while it was being read."; }
};

bool is_listing_stopped(const std::exception_ptr& failure) {
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ListingStopped&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Completions run on the worker and must not throw into it.
template <class F>
void run_completion(F&& completion) noexcept {
    try {
        completion();
    } catch (...) {
        report_thread_exception(std::current_exception());
    }
}

} // namespace

DirectoryManager::DirectoryManager(AbsolutePath path, bool track_subdirectories, bool monitor_changes,
                                   const ui::Window& list_control, std::unique_ptr<IRowModel> row_model,
                                   const PresentationParameters& view, const PicturesToIconInfo& pictures,
                                   Completion init_completed, DirectoryManagerPlatform platform)
    : constructed_on_ui_thread_(ZELK_PRECONDITION(!list_control.invoke_required())),
      make_directory_watcher_(directory_watcher_factory(std::move(platform.make_directory_watcher))),
      make_shell_watcher_(shell_watcher_factory(std::move(platform.make_shell_watcher))),
      loader_platform_(loader_platform_or_default(std::move(platform.loader_platform))),
      wait_milliseconds_(platform.wait_milliseconds), listing_wait_milliseconds_(platform.listing_wait_milliseconds),
      closing_started_(std::move(platform.closing_started)),
      loader_work_dropping_(std::move(platform.loader_work_dropping)),
      watch_failed_(std::move(platform.watch_failed)),
      directory_removed_(std::move(platform.directory_removed)),
      view_(view), time_columns_shown_(contains_time(view)), size_columns_shown_(contains_size(view)),
      pictures_(pictures), file_changes_monitoring_(monitor_changes),
      current_path_(path), shown_rows_(nullptr),
      presenter_(list_control, wrap_row_model(std::move(row_model), view, shown_rows_), true,
                 std::move(platform.job_timer)),
      worker_(make_init_job(view.icon_size, track_subdirectories, path, std::move(init_completed)),
              [this] { worker_thread_cleanup(); }) {
    check_timer_ = platform.check_timer ? std::move(platform.check_timer) : std::make_unique<ui::Timer>();
    check_timer_->set_interval(directory_check_milliseconds);
    check_timer_->on_tick = [this] { queue_directory_check(); };
    check_timer_->set_enabled(monitor_changes);
}

DirectoryManager::~DirectoryManager() {
    check_timer_->stop();
    // Closing must not wait for listings nobody needs any more (a slow network path):
    // only the running job is waited for, by the worker's own destruction. Producers
    // (the change monitor, the loader, the running job itself) may still call queue()
    // until the worker has torn them down; those jobs are dropped.
    {
        std::lock_guard lock(closing_mutex_);
        closing_ = true;
        worker_.discard_queued_jobs();
    }
    if (closing_started_)
        closing_started_();
}

WorkerThread::TimedOutFunc DirectoryManager::make_init_job(unsigned icon_size, bool track_subdirectories,
                                                           const AbsolutePath& path, Completion init_completed) {
    return WorkerThread::TimedOutFunc(
        [this, icon_size, track_subdirectories, path] { worker_thread_init(icon_size, track_subdirectories, path); },
        wait_milliseconds_,
        init_completed ? std::function<void(std::exception_ptr)>([init_completed](std::exception_ptr failure) {
            // Stopped by the closing list: nobody waits for the outcome any more.
            if (!is_listing_stopped(failure))
                run_completion([&] { init_completed(failure); });
        })
                       : std::function<void(std::exception_ptr)>());
}

WorkerThread::TimedOutFunc DirectoryManager::make_no_exception_job(std::function<void()> job,
                                                                   NoExceptionCompletion completion) {
    // A late failure still ends the waiting: the list keeps what it showed and the
    // owner learns that the job is over.
    return WorkerThread::TimedOutFunc(std::move(job), wait_milliseconds_,
                                      [completion = std::move(completion)](std::exception_ptr failure) {
                                          if (is_listing_stopped(failure) || !ZELK_PRECONDITION(completion))
                                              return;
                                          run_completion(completion);
                                      });
}

void DirectoryManager::queue(std::function<void()> job) {
    // Held while queueing so that no job slips in between the flag and the discard.
    std::lock_guard lock(closing_mutex_);
    if (closing_)
        return;
    worker_.execute(WorkerThread::TimedOutFunc(std::move(job), 0u));
}

std::function<void()> DirectoryManager::shorten_wait() const {
    // A directory that opens has given the failure worth reporting in place; the UI
    // thread does not wait for a long listing of it.
    return [wait = listing_wait_milliseconds_] { WorkerThread::shorten_wait(std::chrono::milliseconds(wait)); };
}

// UI thread operations.

void DirectoryManager::change_directory(const AbsolutePath& path, DirectoryCompletion completion) {
    worker_.execute(WorkerThread::TimedOutFunc(
        [this, path] { worker_thread_change_directory(path); }, wait_milliseconds_,
        [this, path, completion = std::move(completion)](std::exception_ptr failure) {
            if (!is_listing_stopped(failure))
                on_change_directory_completed(failure, completion, path);
        },
        [this, path] { on_change_directory_waiting_started(path); }));
}

void DirectoryManager::refresh(NoExceptionCompletion completion) {
    worker_.execute(make_no_exception_job([this] { worker_thread_refresh(); }, std::move(completion)));
}

void DirectoryManager::change_order(const PresentationParameters& view) {
    queue([this, view] { set_view(view); });
}

void DirectoryManager::change_view_mode(const PresentationParameters& view, Completion completion) {
    worker_.execute(WorkerThread::TimedOutFunc(
        [this, view] { worker_thread_change_view_mode(view); }, wait_milliseconds_,
        [completion = std::move(completion)](std::exception_ptr failure) {
            if (!is_listing_stopped(failure) && ZELK_PRECONDITION(completion))
                run_completion([&] { completion(failure); });
        }));
}

void DirectoryManager::update_priorities(const PriorityGroups& groups) { presenter_.update_priorities(groups); }

void DirectoryManager::update_pictures_info(const PicturesToIconInfo& pictures) {
    std::lock_guard lock(loader_mutex_);
    pictures_ = pictures;
    if (loader_)
        loader_->update_pictures_info(pictures);
}

void DirectoryManager::prioritize_icons(std::vector<FileName> names) {
    std::lock_guard lock(loader_mutex_);
    if (loader_)
        loader_->prioritize_icon_jobs(std::move(names));
}

void DirectoryManager::set_selection_and_focus_if_in_list(const AbsolutePath& path) {
    queue([this, path] { presenter_.set_selection_and_focus_if_in_list(path); });
}

void DirectoryManager::set_file_changes_monitoring_mode(bool on) {
    {
        std::lock_guard lock(monitoring_mutex_);
        file_changes_monitoring_ = on;
    }
    // Checked while shown, and at once when shown again.
    check_timer_->set_enabled(on);
    if (on)
        queue_directory_check();
    // A producer that already notified waits for its batch to be taken.
    if (on) {
        on_changed_files();
        on_shell_directory_changes();
    }
}

void DirectoryManager::set_directory_updates_mode(bool on) {
    {
        std::lock_guard lock(updates_mutex_);
        directory_updates_ = on;
    }
    if (on) {
        on_changed_files();
        on_shell_directory_changes();
        on_size_ready();
    }
}

void DirectoryManager::set_subdirectories_tracking_mode(bool on) {
    queue([this, on] {
        if (directory_watcher_)
            directory_watcher_->set_subdirectories_tracking_mode(on);
    });
}

bool DirectoryManager::is_waiting() const { return worker_.is_waiting(); }

bool DirectoryManager::rows_current() {
    if (!rows_directory_)
        return true;
    const PathNames names = rows_directory_->what_path_names();
    if (names == PathNames::held_directory || names == PathNames::unknown)
        return true;
    queue_directory_check();
    return false;
}

void DirectoryManager::queue_directory_check() {
    // One waiting is enough, however long the worker is busy.
    if (!directory_check_queued_.exchange(true))
        queue([this] { worker_thread_check_directory(); });
}

void DirectoryManager::on_change_directory_waiting_started(const AbsolutePath& path) {
    const AbsolutePath previous = copy_current_path();
    presenter_.change_directory(path, previous, {});
    // Empty values for the columns the rows show now; a view change still running
    // brings its own.
    FileParameters parameters;
    if (shown_rows_->shows_size())
        parameters.size = FileParameters::Size{};
    if (shown_rows_->shows_time())
        parameters.time = FileParameters::Time{};
    presenter_.update_current_directory_parameters(parameters);
}

// Gates and producer callbacks.

bool DirectoryManager::file_changes_monitoring() {
    std::lock_guard lock(monitoring_mutex_);
    return file_changes_monitoring_;
}

bool DirectoryManager::closing() {
    std::lock_guard lock(closing_mutex_);
    return closing_;
}

bool DirectoryManager::directory_updates() {
    std::lock_guard lock(updates_mutex_);
    return directory_updates_;
}

void DirectoryManager::on_changed_files() {
    if (!file_changes_monitoring() || !directory_updates())
        return;
    queue([this] { worker_thread_on_changed_files(); });
}

void DirectoryManager::on_shell_directory_changes() {
    if (!file_changes_monitoring() || !directory_updates())
        return;
    queue([this] { worker_thread_on_shell_directory_changes(); });
}

void DirectoryManager::on_icons_ready() {
    queue([this] { worker_thread_on_icons_ready(); });
}

void DirectoryManager::on_size_ready() {
    if (!directory_updates())
        return;
    queue([this] { worker_thread_on_size_ready(); });
}

// Worker thread: listings.

void DirectoryManager::worker_thread_init(unsigned icon_size, bool track_subdirectories, const AbsolutePath& path) {
    com_.emplace();
    ui::set_thread_name(L"DirectoryManager " + path.get_path() + L" worker");
    try {
        {
            // The rules as the UI thread last gave them.
            std::lock_guard lock(loader_mutex_);
            loader_ = std::make_unique<FileInfoLoader>(
                path, pictures_, icon_size, [this] { on_icons_ready(); }, [this] { on_size_ready(); },
                loader_platform_);
        }
        ListingRecords listing = listing_for_fill();
        directory_watcher_ = make_directory_watcher_(path, [this] { on_changed_files(); }, track_subdirectories,
                                                     make_records(path, listing), shorten_wait());
        make_shell_watcher(path);

        take_listing(std::move(listing), [&](std::vector<InitialFileInfo> records, std::shared_ptr<PreparedFill> fill) {
            presenter_.update_file_list(std::move(records), path, std::move(fill));
        });
    } catch (...) {
        // The worker ends after a failed start: nothing it made may outlive it, and the
        // shell monitor's window must go on its own thread.
        tear_down_producers();
        com_.reset();
        throw;
    }
}

void DirectoryManager::tear_down_producers() noexcept {
    shell_watcher_.reset();
    directory_watcher_.reset();
    std::unique_ptr<FileInfoLoader> loader;
    {
        std::lock_guard lock(loader_mutex_);
        loader = std::move(loader_);
    }
    // Joins the loader's threads outside the lock that update_pictures_info takes.
    loader.reset();
}

void DirectoryManager::worker_thread_cleanup() {
    tear_down_producers();
    // What the list's loader converted goes with the list, also from a platform that
    // other lists share.
    loader_platform_->forget_converted_icons();
    // Freed off the worker, which the closing UI thread waits for.
    release_in_background(std::exchange(listed_entries_, Entries()));
    com_.reset();
}

void DirectoryManager::make_shell_watcher(const AbsolutePath& path) {
    try {
        // The new monitor is registered before the old one goes.
        auto watcher = make_shell_watcher_(path, [this] { on_shell_directory_changes(); });
        shell_watcher_ = std::move(watcher);
    } catch (const ShellException&) {
        // The list works without shell notifications for this directory.
        shell_watcher_.reset();
    }
}

void DirectoryManager::worker_thread_change_directory(const AbsolutePath& path) {
    // A failure of the monitor's switch or listing leaves it on the old directory and
    // nothing here changed; a failure after it puts everything back on the old directory.
    const AbsolutePath previous = copy_current_path();
    ListingRecords listing = listing_for_fill();
    bool dropped = false;
    try {
        directory_watcher_->change_directory(path, make_records(path, listing), [&, opened = shorten_wait()] {
            // The caller goes once the directory is open: a size thread stops only between
            // two names, and its first name in a big directory may take long to come.
            opened();
            // The old directory's icons and sizes would compete with the listing.
            drop_loader_work();
            dropped = true;
        });
    } catch (...) {
        if (dropped)
            queue_listed_work();
        throw;
    }
    try {
        make_shell_watcher(path);
        {
            std::lock_guard lock(current_path_mutex_);
            current_path_ = path;
        }
        loader_->change_directory(path);
        take_listing(std::move(listing), [&](std::vector<InitialFileInfo> records, std::shared_ptr<PreparedFill> fill) {
            presenter_.change_directory(path, previous, std::move(records), std::move(fill));
        });
    } catch (...) {
        roll_back_change_directory(previous);
        queue_listed_work();
        throw;
    }
}

void DirectoryManager::roll_back_change_directory(const AbsolutePath& previous) noexcept {
    {
        std::lock_guard lock(current_path_mutex_);
        current_path_ = previous;
    }
    // Each producer on its own: what cannot go back is dropped or left for the
    // completion, which never lists the monitor's directory under another path.
    try {
        // What it lists of the old directory goes unused: the completion lists it again.
        directory_watcher_->change_directory(previous, [](ListingChunk&) {});
    } catch (...) {
    }
    try {
        make_shell_watcher(previous);
    } catch (...) {
        shell_watcher_.reset();
    }
    try {
        loader_->change_directory(previous);
    } catch (...) {
    }
}

void DirectoryManager::on_change_directory_completed(std::exception_ptr failure,
                                                     const DirectoryCompletion& completion,
                                                     const AbsolutePath& failed_path) {
    // The directory the monitor watches is the one to show again: a change queued
    // earlier may have moved on from the path the caller saw.
    const AbsolutePath shown = copy_current_path();
    if (failure && directory_watcher_ && loader_) {
        try {
            // A monitor that could not go back lists another directory: none of its rows.
            if (!(directory_watcher_->get_directory() == shown))
                throw std::runtime_error("The change monitor watches another directory.");
            ListingRecords listing = listing_for_fill();
            directory_watcher_->get_directory_contents(make_records(shown, listing));
            loader_->change_directory(shown);
            take_listing(std::move(listing),
                         [&](std::vector<InitialFileInfo> records, std::shared_ptr<PreparedFill> fill) {
                             presenter_.change_directory(shown, failed_path, std::move(records), std::move(fill));
                         });
        } catch (...) {
            // Show the directory empty rather than rows of the one that failed.
            listed_entries_.clear();
            try {
                presenter_.change_directory(shown, failed_path, {});
            } catch (...) {
            }
        }
    }
    if (completion)
        run_completion([&] { completion(failure, shown); });
}

void DirectoryManager::worker_thread_refresh() {
    // The work is dropped first: an icon still being made would come back into the cache.
    drop_loader_work();
    loader_->reset_cache();
    if (shell_watcher_)
        shell_watcher_->retrieve_and_clear_changes();
    // Late, the list keeps its rows until the new ones come.
    ListingRecords listing = listing_for_fill();
    try {
        directory_watcher_->get_directory_contents(make_records(copy_current_path(), listing), shorten_wait());
    } catch (...) {
        queue_listed_work();
        throw;
    }
    take_listing(std::move(listing), [&](std::vector<InitialFileInfo> records, std::shared_ptr<PreparedFill> fill) {
        presenter_.refresh_file_list(std::move(records), copy_current_path(), std::move(fill));
    });
}

void DirectoryManager::worker_thread_change_view_mode(const PresentationParameters& view) {
    const PresentationParameters shown = view_;
    // The work is dropped first: an icon still being made would come back into the cache.
    drop_loader_work();
    loader_->reset_cache();
    loader_->set_icons_size(view.icon_size);
    set_view(view);
    // Sorted and written by the new view here; the UI thread waits only until the
    // directory's watch runs again (a failure to report in place) and then swaps the rows
    // in when they come.
    ListingRecords listing = listing_for_fill();
    try {
        directory_watcher_->get_directory_contents(make_records(copy_current_path(), listing),
                                                   [] { WorkerThread::shorten_wait(std::chrono::milliseconds(0)); });
    } catch (...) {
        // The rows keep the view they show, and so do the records made from now on.
        set_view(shown);
        loader_->set_icons_size(shown.icon_size);
        queue_listed_work();
        throw;
    }
    take_listing(std::move(listing), [&](std::vector<InitialFileInfo> records, std::shared_ptr<PreparedFill> fill) {
        presenter_.change_view_mode(view, std::move(records), copy_current_path(), std::move(fill));
    });
}

ListingChunks DirectoryManager::make_records(const AbsolutePath& directory, ListingRecords& listing) {
    const bool with_time = time_columns_shown_;
    const bool with_size = size_columns_shown_;
    SizeOnDiskFunction size_on_disk = with_size ? listing_size_on_disk(directory) : SizeOnDiskFunction();
    return [this, &listing, with_time, with_size, size_on_disk = std::move(size_on_disk)](ListingChunk& chunk) {
        // A closing list stops the reader between chunks instead of waiting for the rest.
        if (closing())
            throw ListingStopped();
        std::vector<InitialFileInfo> made;
        std::vector<InitialFileInfo>& records = listing.fill ? made : listing.records;
        for (FindFileData& entry : chunk) {
            // A relisting (a view change) keeps the text of a name already listed in the
            // same spelling, so that the heap is not refilled with every name each time.
            if (const auto listed = listed_entries_.find(entry.name);
                listed != listed_entries_.end() && listed->name.get_name() == entry.name.get_name())
                entry.name = listed->name;
            // The record takes the name.
            records.push_back(
                create_initial_file_info(entry, std::move(entry.name), true, with_time, with_size, size_on_disk));
            const InitialFileInfo& record = records.back();
            // Of two records with one name the first stays.
            listing.entries.emplace(record, entry.last_write_time);
            if (with_size && record.attributes.is_directory())
                listing.size_jobs.emplace_back(record.name, IconBitmap(), record.attributes, record.size);
        }
        if (listing.fill)
            listing.fill->add(made);
    };
}

InitialFileInfo DirectoryManager::create_initial_file_info(const FindFileData& entry, FileName&& name, bool with_icon,
                                                           bool with_time, bool with_size,
                                                           const SizeOnDiskFunction& size_on_disk) {
    IconBitmap icon = with_icon ? loader_->default_icon(entry.name, entry.attributes.is_directory()) : IconBitmap();
    FileParameters parameters;
    if (with_time || with_size)
        parameters = listed_file_parameters(entry, with_time, with_size, size_on_disk);
    InitialFileInfo info(std::move(name), std::move(icon), entry.attributes, entry.size);
    info.parameters = std::move(parameters);
    return info;
}

SizeOnDiskFunction DirectoryManager::listing_size_on_disk(const AbsolutePath& directory) {
    // One volume query per listing rather than one per file.
    if (directory.is_disk_path()) {
        try {
            const std::int64_t cluster = loader_platform_->cluster_size(directory);
            return [platform = loader_platform_, directory, cluster](const FileName& name, std::uint64_t size,
                                                                     FileAttributes attributes) {
                // Asking the file system costs a server trip per file under Wine.
                if (cluster > 0 && compressed_size_is_data_size(attributes.value))
                    return static_cast<std::uint64_t>(
                        file_size_rounded_to_cluster(static_cast<std::int64_t>(size), cluster));
                return platform->on_disk_file_size(directory.combine(name), size, cluster);
            };
        } catch (const SystemError&) {
            // Then each file fails on its own, as the loader reports it.
        }
    }
    return [this, directory](const FileName& name, std::uint64_t size, FileAttributes) {
        return loader_->file_size_on_disk(directory.combine(name), size);
    };
}

void DirectoryManager::queue_loader_work(const std::vector<InitialFileInfo>& records) {
    if (records.empty())
        return;
    loader_->add_icon_jobs(records);
    if (size_columns_shown_)
        loader_->add_size_jobs(records);
}

void DirectoryManager::queue_sorted_icon_jobs() {
    std::vector<const ListedEntry*> sorted;
    sorted.reserve(listed_entries_.size());
    for (const ListedEntry& entry : listed_entries_)
        sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const ListedEntry* a, const ListedEntry* b) { return CompareFileName()(a->name, b->name); });
    loader_->add_sorted_icon_jobs(sorted);
}

void DirectoryManager::queue_listed_work() {
    if (listed_entries_.empty())
        return;
    try {
        queue_sorted_icon_jobs();
        if (!size_columns_shown_)
            return;
        std::vector<InitialFileInfo> directories;
        for (const ListedEntry& entry : listed_entries_)
            if (entry.attributes.is_directory())
                directories.push_back(entry.record());
        if (!directories.empty())
            loader_->add_size_jobs(directories);
    } catch (...) {
        // The failure being reported matters more than these icons.
    }
}

void DirectoryManager::drop_loader_work() {
    if (loader_work_dropping_)
        loader_work_dropping_();
    loader_->reset_jobs();
}

void DirectoryManager::set_view(const PresentationParameters& view) {
    view_ = view;
    time_columns_shown_ = contains_time(view);
    size_columns_shown_ = contains_size(view);
}

DirectoryManager::ListingRecords DirectoryManager::listing_for_fill() const {
    ListingRecords listing;
    // For the view the records are made for, which the rows show by the time they get them.
    listing.fill = presenter_.begin_fill_preparation(view_);
    return listing;
}

void DirectoryManager::take_listing(ListingRecords listing, const Delivery& deliver) {
    listed_entries_ = std::move(listing.entries);
    ++listings_;
    std::shared_ptr<PreparedFill> prepared = listing.fill ? listing.fill->finish() : nullptr;
    if (!listing.size_jobs.empty())
        loader_->add_size_jobs(listing.size_jobs);
    // The presenter gets the records themselves: a large listing is not held twice more.
    // Loader results queued meanwhile reach it only after this job has delivered.
    deliver(std::move(listing.records), std::move(prepared));
    // The object the watch opened before the listing: should the path name another one
    // later, or already, the rows are not of it.
    listed_directory_ = directory_watcher_->watched_directory();
    {
        std::lock_guard lock(rows_directory_mutex_);
        next_rows_directory_ = {listings_, listed_directory_};
    }
    // The post holds no handle: one left in the queue of a closed list would keep the
    // directory from going (Wine removes a directory when its last handle closes).
    presenter_.after_rows([this, listing = listings_] {
        std::lock_guard lock(rows_directory_mutex_);
        if (next_rows_directory_.first == listing)
            rows_directory_ = std::move(next_rows_directory_.second);
    });
    update_current_directory_size();
    if (listed_entries_.empty())
        return;
    // The jobs are queued, in the icon queue's order, once the rows have the fill: made
    // beside it, they share the heap with it (under Wine that makes both several times
    // slower), and icons come after rows anyway.
    presenter_.after_rows([this, listing = listings_] {
        queue([this, listing] {
            if (listing != listings_ || !loader_)
                return;
            queue_sorted_icon_jobs();
        });
    });
}

void DirectoryManager::update_current_directory_size() {
    const bool with_time = time_columns_shown_;
    const bool with_size = size_columns_shown_;
    FileParameters parameters;
    if (with_size) {
        FileParameters::Size sum;
        sum.state = SIZE_LOADING_FINISHED;
        // Subdirectories are counted, never summed.
        for (const ListedEntry& record : listed_entries_) {
            if (record.attributes.is_file()) {
                if (!ZELK_CHECK(record.size_on_disk != ListedEntry::no_size_on_disk))
                    continue;
                sum.size_on_disk += record.size_on_disk;
                sum.size += record.size;
                ++sum.files;
            } else {
                ++sum.directories;
            }
        }
        std::lock_guard lock(summary_mutex_);
        current_directory_size_ = sum;
    }
    if (with_time)
        parameters.time = loader_->get_time(copy_current_path());
    if (with_size) {
        std::lock_guard lock(summary_mutex_);
        parameters.size = current_directory_size_;
    }
    presenter_.update_current_directory_parameters(parameters);
}

AbsolutePath DirectoryManager::copy_current_path() {
    std::lock_guard lock(current_path_mutex_);
    return current_path_;
}

// Worker thread: results of the producers.

void DirectoryManager::worker_thread_on_changed_files() {
    if (!directory_watcher_ || !loader_)
        return;
    // A batch may come from a directory renamed away, or tell that the watch ended.
    if (::GetTickCount64() - directory_checked_at_ >= 250 && worker_thread_check_directory())
        return;
    ChangedFiles batch = directory_watcher_->retrieve_and_clear_changes();
    if (const auto error = batch.watch_failure(); error && watch_failed_) {
        // The rows stay as they are, with a warning: they may no longer be what is there.
        const AbsolutePath directory = copy_current_path();
        run_completion([&] { watch_failed_(std::make_exception_ptr(SystemError(*error)), directory); });
    }
    if (batch.needs_relisting()) {
        // Events were lost: only a new listing shows the directory as it is.
        worker_thread_merge_listing();
        return;
    }
    const bool with_time = time_columns_shown_;
    const bool with_size = size_columns_shown_;
    const SizeOnDiskFunction size_on_disk =
        with_size ? listing_size_on_disk(copy_current_path()) : SizeOnDiskFunction();
    std::vector<FileName> removed;
    std::vector<InitialFileInfo> added;
    std::vector<ChangedFileInfo> changed;
    std::vector<InitialFileInfo> changed_records;

    for (const FileName& name : batch.deleted_files()) {
        removed.push_back(name);
        if (const auto listed = listed_entries_.find(name); listed != listed_entries_.end())
            listed_entries_.erase(listed);
    }
    const auto add = [&](const FindFileData& entry) {
        InitialFileInfo record =
            create_initial_file_info(entry, FileName(entry.name), true, with_time, with_size, size_on_disk);
        const auto listed = listed_entries_.find(record.name);
        if (listed != listed_entries_.end()) {
            // Around a relisting a new entry may be listed already: its row is replaced.
            // Under another case both are there: the row stands for the two.
            record.case_twin = listed->name.get_name() != record.name.get_name();
            removed.push_back(listed->name);
            listed_entries_.erase(listed);
        }
        listed_entries_.emplace(record, entry.last_write_time);
        added.push_back(std::move(record));
    };
    for (const FindFileData& entry : batch.new_files())
        add(entry);
    for (const FindFileData& entry : batch.changed_files()) {
        try {
            const auto listed = listed_entries_.find(entry.name);
            if (listed == listed_entries_.end()) {
                // The rows cannot change an entry they lack: it comes as new.
                add(entry);
                continue;
            }
            InitialFileInfo record =
                create_initial_file_info(entry, FileName(entry.name), false, with_time, with_size, size_on_disk);
            changed.emplace_back(entry.name, record.parameters, entry.attributes);
            listed_entries_.erase(listed);
            listed_entries_.emplace(record, entry.last_write_time);
            changed_records.push_back(std::move(record));
        } catch (const SystemError&) {
            // This entry only.
        }
    }

    // Work for entries gone or replaced is dropped before their successors' is queued.
    loader_->drop_jobs(removed);
    if (!removed.empty() || !added.empty() || !changed.empty())
        presenter_.change_file_list(removed, added, changed, copy_current_path());
    update_current_directory_size();
    queue_loader_work(added);
    queue_loader_work(changed_records);
}

bool DirectoryManager::worker_thread_check_directory() {
    directory_check_queued_ = false;
    if (!listed_directory_ || !directory_watcher_ || !loader_)
        return false;
    directory_checked_at_ = ::GetTickCount64();
    const AbsolutePath path = copy_current_path();
    if (!(listed_directory_->path() == path))
        return false;
    switch (listed_directory_->what_path_names()) {
    case PathNames::held_directory:
    case PathNames::unknown:
        return false;
    case PathNames::other_directory:
        list_replaced_directory(path);
        return true;
    case PathNames::no_directory:
        leave_removed_directory(path);
        return true;
    }
    return false;
}

void DirectoryManager::list_replaced_directory(const AbsolutePath& path) {
    drop_loader_work();
    ListingRecords listing = listing_for_fill();
    try {
        // Watched again by its path, and shown as a directory just entered: no row stays
        // selected for an entry that now is another one.
        directory_watcher_->get_directory_contents(make_records(path, listing));
    } catch (const ListingStopped&) {
        throw;
    } catch (...) {
        // Rows of the directory no longer there are worse than none.
        drop_rows(path);
        if (watch_failed_)
            run_completion([&] { watch_failed_(std::current_exception(), path); });
        return;
    }
    take_listing(std::move(listing), [&](std::vector<InitialFileInfo> records, std::shared_ptr<PreparedFill> fill) {
        presenter_.change_directory(path, path, std::move(records), std::move(fill));
    });
}

void DirectoryManager::drop_rows(const AbsolutePath& path) {
    drop_loader_work();
    // Nothing is checked again before the next listing.
    listed_directory_.reset();
    directory_watcher_->retrieve_and_clear_changes();
    release_in_background(std::exchange(listed_entries_, Entries()));
    presenter_.change_directory(path, path, {});
    update_current_directory_size();
}

void DirectoryManager::leave_removed_directory(const AbsolutePath& path) {
    drop_rows(path);
    if (directory_removed_)
        run_completion([&] { directory_removed_(path); });
}

void DirectoryManager::worker_thread_merge_listing() {
    const AbsolutePath directory = copy_current_path();
    ListingRecords listing;
    directory_watcher_->get_directory_contents(make_records(directory, listing));

    // Only what differs reaches the rows, so the others keep their selection, place and colour.
    std::vector<FileName> removed;
    std::vector<InitialFileInfo> added;
    std::vector<ChangedFileInfo> changed;
    std::vector<InitialFileInfo> changed_records;
    const auto same_spelling = [](const FileName& a, const FileName& b) { return a.get_name() == b.get_name(); };
    for (const ListedEntry& old : listed_entries_) {
        const auto now = listing.entries.find(old.name);
        if (now == listing.entries.end() || !same_spelling(now->name, old.name))
            removed.push_back(old.name);
    }
    for (InitialFileInfo& record : listing.records) {
        const auto now = listing.entries.find(record.name);
        // Of names differing only in case, the rows show the one the mirror kept.
        if (now == listing.entries.end() || !same_spelling(now->name, record.name))
            continue;
        const auto old = listed_entries_.find(record.name);
        if (old == listed_entries_.end() || !same_spelling(old->name, record.name)) {
            added.push_back(std::move(record));
            continue;
        }
        if (old->attributes == now->attributes && old->size == now->size &&
            old->last_write_time == now->last_write_time && old->size_on_disk == now->size_on_disk)
            continue;
        changed.emplace_back(record.name, record.parameters, record.attributes);
        changed_records.push_back(std::move(record));
    }
    listed_entries_ = std::move(listing.entries);

    loader_->drop_jobs(removed);
    if (!removed.empty() || !added.empty() || !changed.empty())
        presenter_.change_file_list(removed, added, changed, directory);
    update_current_directory_size();
    queue_loader_work(added);
    queue_loader_work(changed_records);
}

void DirectoryManager::worker_thread_on_shell_directory_changes() {
    if (!shell_watcher_ || !loader_)
        return;
    const ShellDirectoryWatcher::ChangesInfo batch = shell_watcher_->retrieve_and_clear_changes();
    if (batch.images_changed)
        loader_->reset_cache();
    std::vector<InitialFileInfo> records;
    if (batch.entire_directory_changed) {
        records.reserve(listed_entries_.size());
        for (const ListedEntry& listed : listed_entries_)
            records.push_back(listed.record());
    } else {
        for (const FileName& name : batch.names) {
            const auto listed = listed_entries_.find(name);
            if (listed != listed_entries_.end())
                records.push_back(listed->record());
        }
    }
    // Shell notifications only renew icons; rows never change here.
    if (!records.empty())
        loader_->add_icon_jobs(records);
}

void DirectoryManager::worker_thread_on_icons_ready() {
    if (!loader_)
        return;
    std::vector<FileIcon> icons = loader_->retrieve_icons();
    if (!icons.empty())
        presenter_.update_file_icons(std::move(icons));
}

void DirectoryManager::worker_thread_on_size_ready() {
    if (!loader_)
        return;
    const std::vector<DirectorySize> sizes = loader_->retrieve_sizes();
    if (sizes.empty())
        return;
    std::vector<ChangedFileInfo> changes;
    changes.reserve(sizes.size());
    for (const DirectorySize& result : sizes) {
        FileParameters parameters;
        parameters.size = result.size;
        changes.emplace_back(result.name, parameters);
    }
    presenter_.update_file_parameters(std::move(changes));
}

} // namespace zelk
