#include "filelist/directory_presenter.h"

#include <utility>

#include "core/contract.h"
#include "core/end_process.h"
#include "toolkit/timer.h"
#include "toolkit/window.h"

namespace zelk {

namespace {

// Presenter calls on row models running on this thread, and who waits for them to end.
thread_local int batch_depth = 0;
thread_local std::vector<std::function<void()>> after_batches;

// Counts one call on a row model for as long as it runs, also when it throws.
class BatchScope {
public:
    BatchScope() { ++batch_depth; }
    ~BatchScope() {
        if (--batch_depth > 0)
            return;
        auto waiting = std::exchange(after_batches, {});
        for (auto& notify : waiting)
            notify();
    }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;
};

} // namespace

bool DirectoryPresenter::batch_running_on_this_thread() {
    return batch_depth > 0;
}

void DirectoryPresenter::after_batches_on_this_thread(std::function<void()> notify) {
    if (batch_depth > 0)
        after_batches.push_back(std::move(notify));
    else
        notify();
}

DirectoryPresenter::DirectoryPresenter(const ui::Window& list_control, std::unique_ptr<IRowModel> row_model,
                                       bool use_timer_delay, std::unique_ptr<ui::ITimer> job_timer)
    : use_timer_delay_(use_timer_delay),
      job_timer_(job_delay_milliseconds, list_control, [this] { on_job_timer(); },
                 job_timer ? std::move(job_timer) : std::make_unique<ui::Timer>()),
      list_view_(list_control), row_model_(std::move(row_model)), dispatcher_(list_control) {
    ZELK_PRECONDITION(on_ui_thread());
    // Every later call goes through the row model: there is nothing to go on with.
    if (!ZELK_PRECONDITION(row_model_ != nullptr))
        end_process_after_failed_check();
}

DirectoryPresenter::~DirectoryPresenter() {
    *alive_ = false;
}

bool DirectoryPresenter::on_ui_thread() const {
    return !list_view_.invoke_required();
}

template <class F>
void DirectoryPresenter::with_lock(F&& f) {
    std::lock_guard lock(mutex_);
    f();
}

void DirectoryPresenter::change_file_list(std::vector<FileName> deleted, std::vector<InitialFileInfo> added,
                                          std::vector<ChangedFileInfo> changed, std::optional<AbsolutePath> made_for) {
    if (!ZELK_PRECONDITION(!deleted.empty() || !added.empty() || !changed.empty()))
        return;
    with_lock([&] {
        ChangeFileListJob job{std::move(deleted), std::move(added), std::move(changed), std::move(made_for)};
        // Icons and sizes queued before the change belong to the entries it removes or replaces.
        drop_replaced(job, queued_icons_, queued_parameters_);
        queued_changes_.push_back(std::move(job));
    });
    signal_new_job();
}

void DirectoryPresenter::update_file_icons(std::vector<FileIcon> icons) {
    if (!ZELK_PRECONDITION(!icons.empty()))
        return;
    with_lock([&] {
        queued_icons_.insert(queued_icons_.end(), std::make_move_iterator(icons.begin()),
                             std::make_move_iterator(icons.end()));
    });
    signal_new_job();
}

void DirectoryPresenter::update_file_parameters(std::vector<ChangedFileInfo> changes) {
    if (!ZELK_PRECONDITION(!changes.empty()))
        return;
    with_lock([&] {
        for (auto& change : changes) {
            // A newer record replaces the older one whole.
            queued_parameters_.erase(change);
            queued_parameters_.insert(std::move(change));
        }
    });
    signal_new_job();
}

void DirectoryPresenter::on_job_timer() {
    // Too early after a costly run: the signal stays set and the delay starts again.
    if (pause_after_runs_ && std::chrono::steady_clock::now() < next_timed_run_) {
        job_timer_.execute_with_delay();
        return;
    }
    process_jobs();
}

void DirectoryPresenter::signal_new_job() {
    bool post = false;
    with_lock([&] {
        if (jobs_signalled_)
            return;
        jobs_signalled_ = true;
        if (use_timer_delay_)
            job_timer_.execute_with_delay(); // only arms: never runs the job here
        else
            post = true;
    });
    // On the UI thread the dispatcher runs the batch at once, and it takes the mutex.
    if (post)
        dispatcher_.begin_invoke([this] { process_jobs(); });
}

void DirectoryPresenter::begin_interruption() {
    with_lock([&] {
        queued_changes_.clear();
        queued_icons_.clear();
        queued_parameters_.clear();
        ++interruption_counter_;
        ++interruptions_begun_;
    });
}

void DirectoryPresenter::end_interruption() {
    if (!ZELK_PRECONDITION(on_ui_thread()))
        return;
    if (applying_) {
        // The batch further up the stack counts this down when it ends and runs again.
        ++deferred_end_interruptions_;
        rerun_requested_ = true;
        return;
    }
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        --interruption_counter_;
        queued = !queued_changes_.empty() || !queued_icons_.empty() || !queued_parameters_.empty();
        // A run refused during the interruption left the signal set with no run to come:
        // it is cleared also when nothing waits, or no later delivery would arm a run.
        // A run still armed finds the queues as they are then.
        if (interruption_counter_ == 0)
            jobs_signalled_ = false;
    }
    // What waited for the rows is applied in a batch of its own: a big fill and the
    // results that came meanwhile would hold the UI thread twice as long.
    if (queued)
        signal_new_job();
}

DirectoryPresenter::Batch DirectoryPresenter::take_batch_locked() {
    Batch batch;
    batch.changes = std::move(queued_changes_);
    queued_changes_.clear();
    batch.icons = std::move(queued_icons_);
    queued_icons_.clear();
    batch.parameters.assign(queued_parameters_.begin(), queued_parameters_.end());
    queued_parameters_.clear();
    return batch;
}

void DirectoryPresenter::drop_replaced(const ChangeFileListJob& job, std::vector<FileIcon>& icons,
                                       std::set<ChangedFileInfo, CompareChangedFileInfo>& parameters) {
    if (icons.empty() && parameters.empty())
        return;
    std::set<FileName, CompareFileName> replaced(job.deleted.begin(), job.deleted.end());
    for (const auto& entry : job.added)
        replaced.insert(entry.name);
    if (replaced.empty())
        return;
    std::erase_if(icons, [&](const FileIcon& icon) { return replaced.count(icon.name) != 0; });
    std::erase_if(parameters, [&](const ChangedFileInfo& record) { return replaced.count(record.name) != 0; });
}

void DirectoryPresenter::requeue_locked(Batch rest, std::uint64_t interruptions_begun) {
    if (interruptions_begun != interruptions_begun_)
        return;
    // Changes that came meanwhile are newer than what was left: a record whose entry one of
    // them removed or replaced would land on the new entry of that name.
    std::set<ChangedFileInfo, CompareChangedFileInfo> rest_parameters(std::make_move_iterator(rest.parameters.begin()),
                                                                     std::make_move_iterator(rest.parameters.end()));
    for (const auto& job : queued_changes_)
        drop_replaced(job, rest.icons, rest_parameters);
    queued_changes_.insert(queued_changes_.begin(), std::make_move_iterator(rest.changes.begin()),
                           std::make_move_iterator(rest.changes.end()));
    queued_icons_.insert(queued_icons_.begin(), std::make_move_iterator(rest.icons.begin()),
                         std::make_move_iterator(rest.icons.end()));
    // A record of the same name delivered meanwhile is newer and stays.
    queued_parameters_.merge(rest_parameters);
}

namespace {

// Icons and sizes go to the rows in runs of this many, the budget checked between runs.
constexpr std::size_t batch_run = 256;

// The first `count` records (or all), taken out of `records`.
template <class T>
std::vector<T> take_front(std::vector<T>& records, std::size_t count) {
    const auto end = records.begin() + static_cast<std::ptrdiff_t>(std::min(count, records.size()));
    std::vector<T> front(std::make_move_iterator(records.begin()), std::make_move_iterator(end));
    records.erase(records.begin(), end);
    return front;
}

// Stops between calls once the presenter is gone, and once the budget is spent after a
// call: what is left is returned. Changes seen in another directory than the rows show
// are left out.
DirectoryPresenter::Batch apply_batch(IRowModel& model, DirectoryPresenter::Batch& batch, const bool& alive,
                                      const std::function<bool(const std::optional<AbsolutePath>&)>& shows,
                                      std::chrono::milliseconds budget) {
    const auto start = std::chrono::steady_clock::now();
    const auto spent = [&] { return std::chrono::steady_clock::now() - start >= budget; };
    DirectoryPresenter::Batch rest;
    const auto leave_from = [&](std::size_t change, std::size_t icon, std::size_t parameter) {
        rest.changes.assign(std::make_move_iterator(batch.changes.begin() + static_cast<std::ptrdiff_t>(change)),
                            std::make_move_iterator(batch.changes.end()));
        rest.icons.assign(std::make_move_iterator(batch.icons.begin() + static_cast<std::ptrdiff_t>(icon)),
                          std::make_move_iterator(batch.icons.end()));
        rest.parameters.assign(
            std::make_move_iterator(batch.parameters.begin() + static_cast<std::ptrdiff_t>(parameter)),
            std::make_move_iterator(batch.parameters.end()));
    };
    for (std::size_t k = 0; k < batch.changes.size(); ++k) {
        if (!alive)
            return rest;
        auto& job = batch.changes[k];
        const bool more_after = k + 1 < batch.changes.size() || !batch.icons.empty() || !batch.parameters.empty();
        if (!shows(job.directory))
            continue;
        // A big job goes in runs too, its removals first, then its additions and changes,
        // as it would go whole: what the budget leaves stays a job of its own, in front.
        if (job.deleted.size() + job.added.size() + job.changed.size() <= batch_run) {
            model.change_file_list(job.deleted, job.added, job.changed);
        } else {
            while (!job.deleted.empty() || !job.added.empty() || !job.changed.empty()) {
                if (!alive)
                    return rest;
                DirectoryPresenter::ChangeFileListJob run{{}, {}, {}, job.directory};
                if (!job.deleted.empty())
                    run.deleted = take_front(job.deleted, batch_run);
                else if (!job.added.empty())
                    run.added = take_front(job.added, batch_run);
                else
                    run.changed = take_front(job.changed, batch_run);
                model.change_file_list(run.deleted, run.added, run.changed);
                const bool left_in_job = !job.deleted.empty() || !job.added.empty() || !job.changed.empty();
                if (left_in_job && spent()) {
                    leave_from(k, 0, 0);
                    return rest;
                }
            }
        }
        if (more_after && spent()) {
            leave_from(k + 1, 0, 0);
            return rest;
        }
    }
    const auto in_runs = [&](auto& records, auto&& apply, auto&& leave) -> bool {
        for (std::size_t first = 0; first < records.size(); first += batch_run) {
            if (!alive)
                return false;
            const std::size_t last = std::min(records.size(), first + batch_run);
            if (first == 0 && last == records.size())
                apply(records);
            else
                apply(std::vector(records.begin() + static_cast<std::ptrdiff_t>(first),
                                  records.begin() + static_cast<std::ptrdiff_t>(last)));
            if (spent() && leave(last))
                return false;
        }
        return true;
    };
    bool stopped = !in_runs(
        batch.icons, [&](const std::vector<FileIcon>& run) { model.update_file_icons(run); },
        [&](std::size_t next) {
            if (next == batch.icons.size() && batch.parameters.empty())
                return false;
            leave_from(batch.changes.size(), next, 0);
            return true;
        });
    if (stopped)
        return rest;
    in_runs(
        batch.parameters, [&](const std::vector<ChangedFileInfo>& run) { model.update_file_parameters(run); },
        [&](std::size_t next) {
            if (next == batch.parameters.size())
                return false;
            leave_from(batch.changes.size(), batch.icons.size(), next);
            return true;
        });
    return rest;
}

} // namespace

void DirectoryPresenter::process_jobs() {
    if (!ZELK_PRECONDITION(on_ui_thread()))
        return;
    if (applying_) {
        // Entered again from a message pumped inside the batch (a report dialog). The
        // outer run arms another one when it ends.
        rerun_requested_ = true;
        return;
    }
    Batch batch;
    Batch rest;
    std::uint64_t interruptions_begun = 0;
    {
        std::lock_guard lock(mutex_);
        if (interruption_counter_ > 0)
            return; // the end of the interruption arms the batch again
        batch = take_batch_locked();
        interruptions_begun = interruptions_begun_;
    }
    applying_ = true;
    rerun_requested_ = false;
    const auto started = std::chrono::steady_clock::now();
    const auto alive = alive_;
    const auto model = row_model_;
    try {
        const BatchScope scope;
        const auto apply = [&] {
            rest = apply_batch(
                *model, batch, *alive, [this](const std::optional<AbsolutePath>& made_for) { return shows(made_for); },
                batch_budget_);
        };
        if (!batch.changes.empty())
            model->apply_begin_end_update([&] { model->preserve_selection(apply); });
        else if (!batch.parameters.empty())
            model->apply_begin_end_update(apply);
        else
            apply();
    } catch (...) {
        if (!*alive)
            throw;
        // Whatever happened in the row model, the presenter is idle again afterwards:
        // nothing stays signalled or queued, and interruptions ended meanwhile count.
        {
            std::lock_guard lock(mutex_);
            applying_ = false;
            interruption_counter_ -= deferred_end_interruptions_;
            deferred_end_interruptions_ = 0;
            jobs_signalled_ = false;
            rerun_requested_ = false;
            queued_changes_.clear();
            queued_icons_.clear();
            queued_parameters_.clear();
        }
        // Single posts held back still run, after this report.
        if (!deferred_calls_.empty())
            list_view_.post([this, alive] {
                if (*alive)
                    run_deferred_calls(alive);
            });
        throw;
    }
    if (!*alive)
        return; // destroyed inside the row model: nothing here is ours any more
    // Runs shorter than this hold nobody up.
    constexpr auto short_run = std::chrono::milliseconds(10);
    const auto ended = std::chrono::steady_clock::now();
    if (ended - started >= short_run)
        next_timed_run_ = ended + std::min<std::chrono::steady_clock::duration>(2 * (ended - started),
                                                                                 max_pause_after_run);
    bool run_again = false;
    {
        std::lock_guard lock(mutex_);
        applying_ = false;
        interruption_counter_ -= deferred_end_interruptions_;
        deferred_end_interruptions_ = 0;
        jobs_signalled_ = false;
        requeue_locked(std::move(rest), interruptions_begun);
        const bool queued = !queued_changes_.empty() || !queued_icons_.empty() || !queued_parameters_.empty();
        run_again = rerun_requested_ || queued;
        rerun_requested_ = false;
    }
    run_deferred_calls(alive);
    if (run_again && *alive)
        signal_new_job();
}

void DirectoryPresenter::run_or_defer(std::function<void()> call) {
    if (applying_) {
        deferred_calls_.push_back(std::move(call));
        return;
    }
    call();
}

void DirectoryPresenter::run_deferred_calls(const std::shared_ptr<bool>& alive) {
    auto calls = std::exchange(deferred_calls_, {});
    for (const auto& call : calls) {
        if (!*alive)
            return;
        call();
    }
}

void DirectoryPresenter::run_whole_list(const std::function<void(IRowModel&)>& fill) {
    const auto alive = alive_;
    const auto model = row_model_;
    try {
        const BatchScope scope;
        model->apply_begin_end_update([&] { fill(*model); });
    } catch (...) {
        if (*alive)
            end_interruption();
        throw;
    }
    if (*alive)
        end_interruption();
}

bool DirectoryPresenter::defer_inside_batch(std::function<void()> update) {
    if (!applying_)
        return false;
    deferred_calls_.push_back(std::move(update));
    return true;
}

bool DirectoryPresenter::shows(const std::optional<AbsolutePath>& made_for) const {
    return !made_for || !rows_directory_ || *made_for == *rows_directory_;
}

void DirectoryPresenter::update_file_list(std::vector<InitialFileInfo> entries, std::optional<AbsolutePath> made_for,
                                          std::shared_ptr<PreparedFill> prepared) {
    begin_interruption();
    dispatcher_.begin_invoke([this, entries = std::move(entries), made_for = std::move(made_for),
                              prepared = std::move(prepared)] { update_file_list_impl(entries, made_for, prepared); });
}

void DirectoryPresenter::refresh_file_list(std::vector<InitialFileInfo> entries,
                                           std::optional<AbsolutePath> made_for,
                                           std::shared_ptr<PreparedFill> prepared) {
    begin_interruption();
    dispatcher_.begin_invoke([this, entries = std::move(entries), made_for = std::move(made_for),
                              prepared = std::move(prepared)] { refresh_file_list_impl(entries, made_for, prepared); });
}

void DirectoryPresenter::change_directory(AbsolutePath directory, AbsolutePath file_to_select,
                                          std::vector<InitialFileInfo> entries,
                                          std::shared_ptr<PreparedFill> prepared) {
    // Interrupted first: results that arrive before the rows have the fill wait for it.
    begin_interruption();
    dispatcher_.begin_invoke([this, directory = std::move(directory), file_to_select = std::move(file_to_select),
                              entries = std::move(entries), prepared = std::move(prepared)] {
        change_directory_impl(directory, file_to_select, entries, prepared);
    });
}

void DirectoryPresenter::change_view_mode(PresentationParameters view, std::vector<InitialFileInfo> entries,
                                          std::optional<AbsolutePath> made_for,
                                          std::shared_ptr<PreparedFill> prepared) {
    begin_interruption();
    dispatcher_.begin_invoke([this, view = std::move(view), entries = std::move(entries),
                              made_for = std::move(made_for), prepared = std::move(prepared)] {
        change_view_mode_impl(view, entries, prepared, made_for);
    });
}

void DirectoryPresenter::update_file_list_impl(const std::vector<InitialFileInfo>& entries,
                                               const std::optional<AbsolutePath>& made_for,
                                               const std::shared_ptr<PreparedFill>& prepared) {
    if (!ZELK_PRECONDITION(on_ui_thread()))
        return;
    if (applying_ && defer_inside_batch([this, entries, made_for, prepared] {
            update_file_list_impl(entries, made_for, prepared);
        }))
        return;
    if (!shows(made_for))
        return end_interruption();
    run_whole_list([&](IRowModel& model) {
        model.use_prepared_fill(prepared);
        model.update_file_list(entries);
    });
}

void DirectoryPresenter::refresh_file_list_impl(const std::vector<InitialFileInfo>& entries,
                                                const std::optional<AbsolutePath>& made_for,
                                                const std::shared_ptr<PreparedFill>& prepared) {
    if (!ZELK_PRECONDITION(on_ui_thread()))
        return;
    if (applying_ && defer_inside_batch([this, entries, made_for, prepared] {
            refresh_file_list_impl(entries, made_for, prepared);
        }))
        return;
    if (!shows(made_for))
        return end_interruption();
    run_whole_list([&](IRowModel& model) {
        model.preserve_selection([&] {
            model.use_prepared_fill(prepared);
            model.refresh_file_list(entries);
        });
    });
}

void DirectoryPresenter::change_directory_impl(const AbsolutePath& directory, const AbsolutePath& file_to_select,
                                               const std::vector<InitialFileInfo>& entries,
                                               const std::shared_ptr<PreparedFill>& prepared) {
    if (!ZELK_PRECONDITION(on_ui_thread()))
        return;
    if (applying_ && defer_inside_batch([this, directory, file_to_select, entries, prepared] {
            change_directory_impl(directory, file_to_select, entries, prepared);
        }))
        return;
    rows_directory_ = directory;
    // No selection is kept: the row model puts the cursor on file_to_select.
    run_whole_list([&](IRowModel& model) {
        model.use_prepared_fill(prepared);
        model.change_directory(directory, file_to_select, entries);
    });
}

void DirectoryPresenter::change_view_mode_impl(const PresentationParameters& view,
                                               const std::vector<InitialFileInfo>& entries,
                                               const std::shared_ptr<PreparedFill>& prepared,
                                               const std::optional<AbsolutePath>& made_for) {
    if (!ZELK_PRECONDITION(on_ui_thread()))
        return;
    if (applying_ && defer_inside_batch([this, view, entries, prepared, made_for] {
            change_view_mode_impl(view, entries, prepared, made_for);
        }))
        return;
    if (!shows(made_for)) {
        // The rows take the view, not the other directory's entries.
        run_whole_list([&](IRowModel& model) { model.change_view_mode(view, {}); });
        return;
    }
    run_whole_list([&](IRowModel& model) {
        model.preserve_selection([&] {
            model.use_prepared_fill(prepared);
            model.change_view_mode(view, entries);
        });
    });
}

void DirectoryPresenter::update_priorities(PriorityGroups groups) {
    dispatcher_.begin_invoke([this, groups = std::move(groups)] {
        run_or_defer([model = row_model_, groups] {
            model->apply_begin_end_update([&] { model->update_priorities(groups); });
        });
    });
}

void DirectoryPresenter::update_current_directory_parameters(FileParameters parameters) {
    // Each change batch brings new ones (a paste, a file at a time): a post overtaken by a
    // later one, already queued behind it, is dropped, so a UI thread that fell behind
    // catches up instead of refitting the columns once a file.
    const std::uint64_t post = ++parameters_posts_;
    dispatcher_.begin_invoke([this, post, parameters = std::move(parameters)] {
        if (post != parameters_posts_)
            return;
        run_or_defer([model = row_model_, parameters] { model->update_current_directory_parameters(parameters); });
    });
}

void DirectoryPresenter::set_selection_and_focus_if_in_list(AbsolutePath path) {
    dispatcher_.begin_invoke([this, path = std::move(path)] {
        run_or_defer([model = row_model_, path] {
            model->apply_begin_end_update([&] { model->set_selection_and_focus_if_in_list(path); });
        });
    });
}

void DirectoryPresenter::after_rows(std::function<void()> call) {
    dispatcher_.begin_invoke([this, call = std::move(call)] { run_or_defer(call); });
}

std::vector<AbsolutePath> DirectoryPresenter::selected_files() const {
    ZELK_PRECONDITION(on_ui_thread());
    return row_model_->selected_files();
}

std::optional<AbsolutePath> DirectoryPresenter::focused_file() const {
    ZELK_PRECONDITION(on_ui_thread());
    return row_model_->focused_file();
}

AbsolutePath DirectoryPresenter::list_item_to_path(int row) const {
    ZELK_PRECONDITION(on_ui_thread());
    return row_model_->list_item_to_path(row);
}

bool DirectoryPresenter::is_list_item_parent_directory(int row) const {
    ZELK_PRECONDITION(on_ui_thread());
    return row_model_->is_list_item_parent_directory(row);
}

bool DirectoryPresenter::is_list_item_current_directory(int row) const {
    ZELK_PRECONDITION(on_ui_thread());
    return row_model_->is_list_item_current_directory(row);
}

void DirectoryPresenter::select_by_lowercase_extenison(const std::set<std::wstring>& extensions) {
    ZELK_PRECONDITION(on_ui_thread());
    row_model_->select_by_lowercase_extenison(extensions);
}

void DirectoryPresenter::select_by_lowercase_name_without_extension(const std::set<std::wstring>& names) {
    ZELK_PRECONDITION(on_ui_thread());
    row_model_->select_by_lowercase_name_without_extension(names);
}

void DirectoryPresenter::select_all() {
    ZELK_PRECONDITION(on_ui_thread());
    row_model_->select_all();
}

void DirectoryPresenter::select_all_files() {
    ZELK_PRECONDITION(on_ui_thread());
    row_model_->select_all_files();
}

} // namespace zelk
