#include "filelist/file_info_loader.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <system_error>

#include "core/auto_co_initialize.h"
#include "core/contract.h"
#include "core/system_error.h"
#include "filesystem/thread_report.h"
#include "filelist/loader_platform.h"
#include "toolkit/thread_name.h"

namespace zelk {

namespace {

constexpr unsigned long error_sharing_violation = 32;
constexpr std::uint32_t reparse_point_attribute = 0x400;
// A size job reports when either count has grown by more than this since its last report.
constexpr std::uint64_t report_step = 200;
// While the icon thread works, icons are handed over at most this often: each hand-over wakes
// the list's worker, which under Wine cost a third of a cheap icon's own time (and the
// presenter shows what came in one batch anyway).
constexpr std::chrono::milliseconds icon_notification_spacing{50};

// The process's totals; each counter alone is exact, a reading of all is not a snapshot.
struct Totals {
    std::atomic<std::uint64_t> icon_jobs_queued{0}, icon_jobs_replaced{0}, icon_jobs_dropped{0}, icon_jobs_run{0};
    std::atomic<std::uint64_t> size_jobs_queued{0}, size_jobs_replaced{0}, size_jobs_dropped{0}, size_jobs_run{0};
    // In units of 100 ns.
    std::atomic<std::uint64_t> icon_threads_time{0}, size_threads_time{0};
};
Totals totals;

// Counts what a call that adds to `jobs` did with the `given` entries it was passed.
void count_added(std::size_t given, std::size_t before, std::size_t after, std::atomic<std::uint64_t>& queued,
                 std::atomic<std::uint64_t>& replaced) {
    queued += given;
    replaced += given - (after - before);
}

std::uint64_t this_thread_time() {
    FILETIME created, ended, kernel, user;
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return ticks(kernel) + ticks(user);
}

void name_thread(const AbsolutePath& directory, const std::wstring& suffix) {
    ui::set_thread_name(L"FileInfoLoader " + directory.get_path() + L" " + suffix);
}

// Nothing may leave a thread procedure; the loader's own work catches what it expects. A
// thread that fails anyway is marked ended, so that later work starts another.
template <class Thread, class Procedure>
void run_thread(std::mutex& queue_mutex, Thread& thread, std::atomic<std::uint64_t>& time,
                Procedure procedure) noexcept {
    try {
        procedure();
    } catch (...) {
        {
            std::lock_guard lock(queue_mutex);
            thread.mark_ended();
        }
        report_thread_exception(std::current_exception());
    }
    time += this_thread_time();
}

} // namespace

// --- Job ---

void FileInfoLoader::Job::assign_job(const InitialFileInfo& job) {
    std::lock_guard lock(mutex_);
    job_ = job;
    stop_ = false;
}

void FileInfoLoader::Job::clear_job() {
    std::lock_guard lock(mutex_);
    job_.reset();
}

void FileInfoLoader::Job::stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    job_.reset();
}

void FileInfoLoader::Job::stop_if_name_match(const JobSet& names) {
    std::lock_guard lock(mutex_);
    if (job_ && names.count(QueuedJob(*job_)) != 0) {
        stop_ = true;
        job_.reset();
    }
}

bool FileInfoLoader::Job::should_continue() const {
    std::lock_guard lock(mutex_);
    return !stop_;
}

// --- Thread ---

void FileInfoLoader::Thread::start_if_idle(std::function<void()> procedure) {
    if (running_)
        return;
    // The last thread marked itself ended under the queue's lock, the one held here, and
    // takes it no more: it is at most finishing its way out.
    join();
    try {
        thread_ = std::thread(std::move(procedure));
        running_ = true;
    } catch (const std::system_error&) {
        // Out of threads for now: the work stays queued until the next start.
    }
}

void FileInfoLoader::Thread::join() {
    if (thread_.joinable())
        thread_.join();
}

// --- FileInfoLoader ---

void FileInfoLoader::add_jobs(JobSet& jobs, const std::vector<InitialFileInfo>& entries, bool directories_only) {
    const auto wanted = [directories_only](const InitialFileInfo& entry) {
        return !directories_only || entry.attributes.is_directory();
    };
    if (!jobs.empty()) {
        for (const auto& entry : entries) {
            if (!wanted(entry))
                continue;
            QueuedJob job(entry);
            jobs.erase(job);
            jobs.insert(std::move(job));
        }
        return;
    }
    // A whole listing into an empty queue: sorted once, each job goes in at the end instead
    // of being looked up twice in a growing tree.
    std::vector<const InitialFileInfo*> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries)
        if (wanted(entry))
            sorted.push_back(&entry);
    const CompareInitialFileInfo less;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&less](const InitialFileInfo* a, const InitialFileInfo* b) { return less(*a, *b); });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Of equal names the last one given replaces the others.
        if (i + 1 < sorted.size() && !less(*sorted[i], *sorted[i + 1]))
            continue;
        jobs.emplace_hint(jobs.end(), *sorted[i]);
    }
}

FileInfoLoader::FileInfoLoader(AbsolutePath directory, PicturesToIconInfo pictures_info, unsigned icon_size,
                               Callback on_icons_ready, Callback on_size_ready,
                               std::shared_ptr<ILoaderPlatform> platform)
    : platform_(std::move(platform)), pictures_info_(std::move(pictures_info)), icon_cache_(*platform_, icon_size),
      icon_size_(icon_size), directory_(std::move(directory)),
      completed_icons_(std::move(on_icons_ready), icon_notification_spacing), on_size_ready_(std::move(on_size_ready)) {
    ZELK_PRECONDITION(icon_size > 0 && icon_size % 16 == 0);
    for (int number = 1; number <= 3; ++number)
        size_threads_.push_back(std::make_unique<Thread>());
}

FileInfoLoader::~FileInfoLoader() { reset_jobs(); }

void FileInfoLoader::add_icon_jobs(const std::vector<InitialFileInfo>& entries) {
    std::lock_guard lock(icon_jobs_mutex_);
    const std::size_t before = icon_jobs_.size();
    add_jobs(icon_jobs_, entries, false);
    count_added(entries.size(), before, icon_jobs_.size(), totals.icon_jobs_queued, totals.icon_jobs_replaced);
    start_icons_thread();
}

void FileInfoLoader::add_sorted_icon_jobs(const std::vector<const ListedEntry*>& entries) {
    std::lock_guard lock(icon_jobs_mutex_);
    const std::size_t before = icon_jobs_.size();
    if (icon_jobs_.empty()) {
        for (const ListedEntry* entry : entries)
            icon_jobs_.emplace_hint(icon_jobs_.end(), *entry);
    } else {
        for (const ListedEntry* entry : entries) {
            QueuedJob job(*entry);
            icon_jobs_.erase(job);
            icon_jobs_.insert(std::move(job));
        }
    }
    count_added(entries.size(), before, icon_jobs_.size(), totals.icon_jobs_queued, totals.icon_jobs_replaced);
    start_icons_thread();
}

void FileInfoLoader::prioritize_icon_jobs(std::vector<FileName> names) {
    std::lock_guard lock(icon_jobs_mutex_);
    first_icon_jobs_.assign(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    fruitless_passes_ = 0;
}

void FileInfoLoader::add_size_jobs(const std::vector<InitialFileInfo>& entries) {
    std::lock_guard lock(size_jobs_mutex_);
    const std::size_t before = size_jobs_.size();
    add_jobs(size_jobs_, entries, true);
    const auto directories = static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [](const InitialFileInfo& entry) { return entry.attributes.is_directory(); }));
    count_added(directories, before, size_jobs_.size(), totals.size_jobs_queued, totals.size_jobs_replaced);
    for (auto& thread : size_threads_)
        thread->get_job().stop_if_name_match(size_jobs_);
    start_size_threads();
}

void FileInfoLoader::drop_jobs(const std::vector<FileName>& names) {
    if (names.empty())
        return;
    JobSet dropped;
    for (const FileName& name : names)
        dropped.emplace(name);
    const auto named = [&](const FileName& name) { return dropped.count(QueuedJob(name)) != 0; };
    {
        std::lock_guard lock(icon_jobs_mutex_);
        for (const auto& job : dropped)
            totals.icon_jobs_dropped += icon_jobs_.erase(job);
        icons_thread_.get_job().stop_if_name_match(dropped);
    }
    completed_icons_.remove_if([&](const FileIcon& icon) { return named(icon.name); });
    {
        std::lock_guard lock(size_jobs_mutex_);
        for (const auto& job : dropped)
            totals.size_jobs_dropped += size_jobs_.erase(job);
        for (auto& thread : size_threads_)
            thread->get_job().stop_if_name_match(dropped);
    }
    std::lock_guard lock(size_results_mutex_);
    for (const FileName& name : names)
        size_results_.erase(name);
}

void FileInfoLoader::start_icons_thread() {
    if (icon_jobs_.empty())
        return;
    icons_thread_.start_if_idle([this] {
        run_thread(icon_jobs_mutex_, icons_thread_, totals.icon_threads_time, [this] { icons_thread_proc(); });
    });
}

void FileInfoLoader::start_size_threads() {
    std::size_t unclaimed = size_jobs_.size();
    for (std::size_t i = 0; i < size_threads_.size() && unclaimed > 0; ++i) {
        Thread& thread = *size_threads_[i];
        if (thread.is_running())
            continue;
        const int number = static_cast<int>(i) + 1;
        thread.start_if_idle([this, &thread, number] {
            run_thread(size_jobs_mutex_, thread, totals.size_threads_time, [&] { size_thread_proc(thread, number); });
        });
        --unclaimed;
    }
}

void FileInfoLoader::reset_jobs() {
    {
        std::lock_guard lock(icon_jobs_mutex_);
        totals.icon_jobs_dropped += icon_jobs_.size();
        icon_jobs_.clear();
        first_icon_jobs_.clear();
    }
    delayed_icon_jobs_.clear();
    {
        std::lock_guard lock(size_jobs_mutex_);
        totals.size_jobs_dropped += size_jobs_.size();
        size_jobs_.clear();
        for (auto& thread : size_threads_)
            thread->get_job().stop();
    }
    // Each thread finds its queue empty and ends; a stopped size job ends at its next check.
    reset_event_.set();
    icons_thread_.join();
    for (auto& thread : size_threads_)
        thread->join();
    reset_event_.reset();
    retrieve_icons();
    retrieve_sizes();
}

void FileInfoLoader::change_directory(const AbsolutePath& directory) {
    reset_jobs();
    std::lock_guard lock(directory_mutex_);
    directory_ = directory;
}

std::vector<FileIcon> FileInfoLoader::retrieve_icons() { return completed_icons_.retrieve_completed_tasks(); }

std::vector<DirectorySize> FileInfoLoader::retrieve_sizes() {
    std::vector<DirectorySize> sizes;
    std::lock_guard lock(size_results_mutex_);
    sizes.reserve(size_results_.size());
    for (const auto& [name, size] : size_results_)
        sizes.emplace_back(name, size);
    size_results_.clear();
    size_results_notified_ = false;
    return sizes;
}

IconBitmap FileInfoLoader::default_icon(const FileName& name, bool is_directory) {
    std::lock_guard lock(cache_mutex_);
    return icon_cache_.default_icon(name, is_directory);
}

void FileInfoLoader::reset_cache() {
    {
        std::lock_guard lock(cache_mutex_);
        icon_cache_.clear();
    }
    platform_->forget_converted_icons();
}

void FileInfoLoader::set_icons_size(unsigned icon_size) {
    icon_size_.store(icon_size);
    std::lock_guard lock(cache_mutex_);
    icon_cache_.set_icon_size(icon_size);
}

void FileInfoLoader::update_pictures_info(const PicturesToIconInfo& pictures_info) {
    std::lock_guard lock(pictures_mutex_);
    pictures_info_ = pictures_info;
}

FileParameters::Time FileInfoLoader::get_time(const AbsolutePath& path) const {
    FileParameters::Time time;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.get_path().c_str(), GetFileExInfoStandard, &data))
        return time;
    const auto file_time = [](const FILETIME& t) {
        return try_local_time_from_file_time((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    // Filled in this order; the first that fails leaves itself and the rest absent.
    if (!(time.created = file_time(data.ftCreationTime)))
        return time;
    if (!(time.modified = file_time(data.ftLastWriteTime)))
        return time;
    time.accessed = file_time(data.ftLastAccessTime);
    return time;
}

FileParameters::Time FileInfoLoader::get_time(const FileName& name) const { return get_time(path_of(name)); }

std::uint64_t FileInfoLoader::get_file_size_on_disk(const FileName& name, std::uint64_t size) const {
    return file_size_on_disk(path_of(name), size);
}

std::uint64_t FileInfoLoader::file_size_on_disk(const AbsolutePath& path, std::uint64_t size) const {
    if (!path.is_disk_path())
        return size;
    const std::int64_t cluster = platform_->cluster_size(path);
    if (cluster <= 0)
        return platform_->compressed_file_size(path, size);
    return platform_->on_disk_file_size(path, size, cluster);
}

AbsolutePath FileInfoLoader::get_directory() const {
    std::lock_guard lock(directory_mutex_);
    return directory_;
}

int FileInfoLoader::running_threads() {
    int running = 0;
    {
        std::lock_guard lock(icon_jobs_mutex_);
        running += icons_thread_.is_running() ? 1 : 0;
    }
    std::lock_guard lock(size_jobs_mutex_);
    for (const auto& thread : size_threads_)
        running += thread->is_running() ? 1 : 0;
    return running;
}

LoaderTotals FileInfoLoader::process_totals() {
    LoaderTotals read;
    read.icon_jobs_queued = totals.icon_jobs_queued;
    read.icon_jobs_replaced = totals.icon_jobs_replaced;
    read.icon_jobs_dropped = totals.icon_jobs_dropped;
    read.icon_jobs_run = totals.icon_jobs_run;
    read.size_jobs_queued = totals.size_jobs_queued;
    read.size_jobs_replaced = totals.size_jobs_replaced;
    read.size_jobs_dropped = totals.size_jobs_dropped;
    read.size_jobs_run = totals.size_jobs_run;
    read.icon_threads_ms = static_cast<double>(totals.icon_threads_time) / 10000.0;
    read.size_threads_ms = static_cast<double>(totals.size_threads_time) / 10000.0;
    return read;
}

AbsolutePath FileInfoLoader::path_of(const FileName& name) const {
    std::lock_guard lock(directory_mutex_);
    return directory_.combine(name);
}

// --- icon thread ---

void FileInfoLoader::icons_thread_proc() {
    AutoCoInitialize com;
    name_thread(get_directory(), L"icons worker");
    using Release = CompletedTasks<FileIcon>::Release;
    for (;;) {
        std::optional<InitialFileInfo> job;
        {
            std::lock_guard lock(icon_jobs_mutex_);
            job = take_icon_job();
            if (!job && delayed_icon_jobs_.empty()) {
                icons_thread_.mark_ended();
                break;
            }
        }
        if (job) {
            perform_icon_job(*job, std::nullopt);
            completed_icons_.notify_held(Release::when_due);
            continue;
        }
        completed_icons_.notify_held(Release::now);
        // Held files are retried while nothing new is queued; new jobs wait for them.
        while (auto delayed = delayed_icon_jobs_.get_job()) {
            // Woken by reset_jobs: the retry belongs to work just discarded.
            if (delayed_icon_jobs_.is_recently_tried(*delayed, DelayedIconJobs::retry_interval) &&
                reset_event_.wait(DelayedIconJobs::retry_interval))
                break;
            perform_icon_job(delayed->info, delayed);
            completed_icons_.notify_held(Release::when_due);
        }
    }
    // Ended: a job added meanwhile starts another thread, which may notify too.
    completed_icons_.notify_held(Release::now);
}

std::optional<InitialFileInfo> FileInfoLoader::take_job(JobSet& jobs, Job& slot) {
    if (jobs.empty()) {
        slot.clear_job();
        return std::nullopt;
    }
    auto node = jobs.extract(jobs.begin());
    // The last job: a fresh set, so that the drained pool goes back to the system with
    // this node rather than stay at the size of the largest listing queued.
    if (jobs.empty())
        jobs = JobSet();
    QueuedJob& queued = node.value();
    InitialFileInfo job(std::move(queued.name), IconBitmap(), queued.attributes, queued.size);
    slot.assign_job(job);
    return job;
}

std::optional<InitialFileInfo> FileInfoLoader::take_icon_job() {
    // A named entry may not be queued yet (its listing comes later) or no more (its icon
    // was made before it was named): the names wait, until so many other jobs went by
    // that they are not coming.
    constexpr int passes_without_a_named_job = 64;
    for (auto name = first_icon_jobs_.begin(); name != first_icon_jobs_.end(); ++name) {
        const auto found = icon_jobs_.find(QueuedJob(*name));
        if (found == icon_jobs_.end())
            continue;
        first_icon_jobs_.erase(name);
        fruitless_passes_ = 0;
        auto node = icon_jobs_.extract(found);
        if (icon_jobs_.empty())
            icon_jobs_ = JobSet();
        QueuedJob& queued = node.value();
        InitialFileInfo job(std::move(queued.name), IconBitmap(), queued.attributes, queued.size);
        icons_thread_.get_job().assign_job(job);
        return job;
    }
    if (!first_icon_jobs_.empty() && !icon_jobs_.empty() && ++fruitless_passes_ >= passes_without_a_named_job)
        first_icon_jobs_.clear();
    return take_job(icon_jobs_, icons_thread_.get_job());
}

void FileInfoLoader::perform_icon_job(const InitialFileInfo& info,
                                      const std::optional<DelayedIconJobs::DelayedIconJob>& delayed) {
    ++totals.icon_jobs_run;
    if (!delayed && delayed_icon_jobs_.update_if_exists(info))
        return;
    const AbsolutePath path = path_of(info.name);
    const unsigned icon_size = icon_size_.load();
    bool picture = false;
    if (!info.attributes.is_directory()) {
        std::lock_guard lock(pictures_mutex_);
        picture = icon_size > 48 ? pictures_info_.is_picture(path) : pictures_info_.is_small_picture(path, info.size);
    }
    const ProbedEntry probed = platform_->probe_open(path);
    if (probed.error == error_sharing_violation) {
        if (delayed)
            delayed_icon_jobs_.reinsert(*delayed);
        else
            delayed_icon_jobs_.add(info);
        return;
    }
    try {
        IconBitmap icon = picture ? platform_->picture_thumbnail_with_overlay(path, icon_size)
                                  : platform_->file_icon_with_overlay(path, icon_size, info.attributes,
                                                                      probed.other_links);
        if (icon.empty())
            return;
        if (delayed) {
            completed_icons_.add_completed_task(FileIcon(info.name, std::move(icon)));
            return;
        }
        // Unless the entry was dropped meanwhile: its icon would land on whatever has the name now.
        icons_thread_.get_job().unless_stopped(
            [&] { completed_icons_.add_completed_task(FileIcon(info.name, std::move(icon))); });
    } catch (...) {
        // No icon for this entry, whatever failed (a ShellException too): it keeps the default one.
    }
}

// --- size threads ---

void FileInfoLoader::size_thread_proc(Thread& thread, int number) {
    name_thread(get_directory(), L"size worker " + std::to_wstring(number));
    // Each works on its copy of the job: a slot cleared later only means "stop".
    while (const auto job = take_size_job_or_end(thread))
        perform_size_job(thread.get_job(), *job);
}

std::optional<InitialFileInfo> FileInfoLoader::take_size_job_or_end(Thread& thread) {
    std::lock_guard lock(size_jobs_mutex_);
    auto job = take_job(size_jobs_, thread.get_job());
    if (!job)
        thread.mark_ended();
    return job;
}

std::uint64_t FileInfoLoader::file_size_on_disk(const AbsolutePath& file, std::uint64_t size,
                                                const std::optional<std::int64_t>& cluster) {
    if (file.is_disk_path() && !cluster)
        return platform_->compressed_file_size(file, size);
    return platform_->on_disk_file_size(file, size, cluster.value_or(0));
}

void FileInfoLoader::perform_size_job(Job& slot, const InitialFileInfo& job) {
    ++totals.size_jobs_run;
    std::deque<AbsolutePath> queue{path_of(job.name)};
    FileParameters::Size size;
    size.state = SIZE_IS_LOADING;
    std::uint64_t last_directories = 0;
    std::uint64_t last_files = 0;
    while (!queue.empty() && slot.should_continue()) {
        const AbsolutePath path = queue.front();
        queue.pop_front();
        // Where the volume cannot be asked, files count their compressed size unrounded.
        std::optional<std::int64_t> cluster;
        if (path.is_disk_path()) {
            try {
                const std::int64_t value = platform_->cluster_size(path);
                if (value > 0)
                    cluster = value;
            } catch (const SystemError&) {
            }
        } else {
            cluster = 0;
        }
        const std::vector<FindFileData> entries = platform_->list_directory(path);
        for (const auto& entry : entries) {
            if (!entry.attributes.is_directory())
                continue;
            ++size.directories;
            // Junctions and links are counted but not entered: they would count twice or loop.
            if (!entry.attributes.has(reparse_point_attribute))
                queue.push_back(path.combine(entry.name));
        }
        for (const auto& entry : entries) {
            if (!slot.should_continue())
                break;
            if (entry.attributes.is_directory())
                continue;
            try {
                const std::uint64_t on_disk = file_size_on_disk(path.combine(entry.name), entry.size, cluster);
                size.size_on_disk += on_disk;
                size.size += entry.size;
            } catch (const SystemError&) {
                // Counted, but adds nothing.
            }
            ++size.files;
            if (size.files > last_files + report_step)
                report_size_job(slot, job.name, size, last_directories, last_files);
        }
        if (size.directories > last_directories + report_step)
            report_size_job(slot, job.name, size, last_directories, last_files);
    }
    size.state = SIZE_LOADING_FINISHED;
    report_size_job(slot, job.name, size, last_directories, last_files);
}

void FileInfoLoader::report_size_job(const Job& slot, const FileName& name, const FileParameters::Size& size,
                                     std::uint64_t& last_directories, std::uint64_t& last_files) {
    std::lock_guard lock(size_results_mutex_);
    // Tested under the results lock: once stopped, a job's sums never reach the results,
    // so neither a partial sum passed off as final nor a late report over a restarted job.
    if (!slot.should_continue())
        return;
    size_results_.erase(name);
    size_results_.emplace(name, size);
    if (!size_results_notified_ && on_size_ready_) {
        size_results_notified_ = true;
        on_size_ready_();
    }
    last_directories = size.directories;
    last_files = size.files;
}

} // namespace zelk
