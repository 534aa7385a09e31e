#pragma once

// Lives on the UI thread (constructed, destroyed and applied there); the deliveries
// may come from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/file_name.h"
#include "core/invoke_dispatcher.h"
#include "core/timer_delay.h"
#include "filelist/file_records.h"
#include "filelist/row_model.h"

namespace zelk::ui {
class ITimer;
class Window;
} // namespace zelk::ui

namespace zelk {

// The only door between the threads that produce a file list's content and its rows.
// Whole-list updates interrupt: what was queued before them is dropped, and what comes
// after them waits until they are shown. Incremental results are queued and applied in
// one batch on the UI thread, 50 ms after the first of them (or at once by a direct post).
class DirectoryPresenter {
public:
    struct ChangeFileListJob {
        std::vector<FileName> deleted;
        std::vector<InitialFileInfo> added;
        std::vector<ChangedFileInfo> changed;
        // The directory the changes were seen in; none: whatever the rows show.
        std::optional<AbsolutePath> directory;
    };

    // What one batch applies, taken out of the queues under the mutex.
    struct Batch {
        std::vector<ChangeFileListJob> changes;
        std::vector<FileIcon> icons;
        std::vector<ChangedFileInfo> parameters;
    };

    static constexpr std::uint32_t job_delay_milliseconds = 50;
    // The longest a batch's rows hold the UI thread: what is left waits for the next run.
    // The end of the run costs as much again under Wine while the shell copies (the list
    // control takes the new row count, 20-70 ms).
    static constexpr std::chrono::milliseconds default_batch_budget{25};

    // Precondition: called on the list control's thread. `job_timer` replaces the
    // system timer of the 50 ms delay (tests tick it themselves).
    DirectoryPresenter(const ui::Window& list_control, std::unique_ptr<IRowModel> row_model, bool use_timer_delay,
                       std::unique_ptr<ui::ITimer> job_timer = nullptr);
    // Posted calls not run yet are cancelled; everything queued is dropped. May run
    // inside one of this presenter's own batches (a report dialog pumping messages):
    // that batch stops where it is.
    ~DirectoryPresenter();
    DirectoryPresenter(const DirectoryPresenter&) = delete;
    DirectoryPresenter& operator=(const DirectoryPresenter&) = delete;

    // Whether a presenter on the calling thread is inside a call on its row model further
    // up the stack (a batch or a whole-list update). Whatever is pumped there (a report
    // dialog) must not destroy the list control the rows are working on.
    static bool batch_running_on_this_thread();
    // Runs `notify` now when no batch runs on the calling thread, else right as the
    // outermost one ends, still inside the presenter's call: `notify` should only post.
    static void after_batches_on_this_thread(std::function<void()> notify);

    static std::wstring current_directory_text() { return current_directory_row_text; }
    static std::wstring parent_directory_text() { return parent_directory_row_text; }

    // A delivery given `made_for` is dropped unless the rows show that directory when it
    // is applied: a slow listing of the directory left must not fill the rows under the
    // new one (a change of directory sets the rows' directory at once).

    // Incremental deliveries (any thread). Preconditions: not empty.
    void change_file_list(std::vector<FileName> deleted, std::vector<InitialFileInfo> added,
                          std::vector<ChangedFileInfo> changed, std::optional<AbsolutePath> made_for = {});
    void update_file_icons(std::vector<FileIcon> icons);
    // One record per name (case-insensitive) is kept until the batch: the latest.
    void update_file_parameters(std::vector<ChangedFileInfo> changes);

    // Whole-list deliveries (any thread). A fill prepared beforehand (see
    // begin_fill_preparation) comes with the entries not added to it.
    void update_file_list(std::vector<InitialFileInfo> entries, std::optional<AbsolutePath> made_for = {},
                          std::shared_ptr<PreparedFill> prepared = nullptr);
    void refresh_file_list(std::vector<InitialFileInfo> entries, std::optional<AbsolutePath> made_for = {},
                           std::shared_ptr<PreparedFill> prepared = nullptr);
    void change_directory(AbsolutePath directory, AbsolutePath file_to_select, std::vector<InitialFileInfo> entries,
                          std::shared_ptr<PreparedFill> prepared = nullptr);
    // Any thread: the row model's preparation of a fill while it is listed, or null.
    std::unique_ptr<FillPreparation> begin_fill_preparation(const PresentationParameters& view) const {
        return row_model_->begin_fill_preparation(view);
    }
    void change_view_mode(PresentationParameters view, std::vector<InitialFileInfo> entries,
                          std::optional<AbsolutePath> made_for = {}, std::shared_ptr<PreparedFill> prepared = nullptr);

    // Single posts (any thread): neither queued nor interrupted.
    void update_priorities(PriorityGroups groups);
    void update_current_directory_parameters(FileParameters parameters);
    void set_selection_and_focus_if_in_list(AbsolutePath path);
    // Runs `call` on the UI thread once the rows have taken what was delivered before it.
    void after_rows(std::function<void()> call);

    // UI queries (UI thread).
    std::vector<AbsolutePath> selected_files() const;
    std::optional<AbsolutePath> focused_file() const;
    AbsolutePath list_item_to_path(int row) const;
    bool is_list_item_parent_directory(int row) const;
    bool is_list_item_current_directory(int row) const;
    void select_by_lowercase_extenison(const std::set<std::wstring>& extensions);
    void select_by_lowercase_name_without_extension(const std::set<std::wstring>& names);
    void select_all();
    void select_all_files();

    // The batch run (UI thread): the job timer's tick, a direct post or the end of an
    // interruption. Public so that the list's owner can flush on demand.
    void process_jobs();
    // At least one change job, or one run of icons or sizes, goes in per batch run
    // whatever the budget (tests set 0 to see the runs one by one).
    void set_batch_budget(std::chrono::milliseconds budget) { batch_budget_ = budget; }
    // A timed run that held the UI thread for a while leaves it twice as long to the
    // user (at most max_pause_after_run) before the next one: while the shell copies,
    // each run costs Wine 20-70 ms whatever it brings, and back to back they would hold
    // the window most of the time. Tests that tick the timer themselves turn it off.
    static constexpr std::chrono::milliseconds max_pause_after_run{300};
    void set_pause_after_runs(bool on) { pause_after_runs_ = on; }

private:

    bool on_ui_thread() const;
    void on_job_timer();
    template <class F>
    void with_lock(F&& f);
    void signal_new_job();
    void begin_interruption();
    void end_interruption();
    Batch take_batch_locked();
    // Puts what a batch left for its next run in front of the queues, unless a whole-list
    // update dropped what was queued meanwhile.
    void requeue_locked(Batch rest, std::uint64_t interruptions_begun);
    // Drops the icons and sizes of the entries `job` removes or replaces.
    static void drop_replaced(const ChangeFileListJob& job, std::vector<FileIcon>& icons,
                              std::set<ChangedFileInfo, CompareChangedFileInfo>& parameters);
    // Runs the row-model side of a single post now, or after the batch that is being
    // applied further up the stack, so that it never lands inside that batch's bracket.
    void run_or_defer(std::function<void()> call);
    void run_deferred_calls(const std::shared_ptr<bool>& alive);
    // A whole-list operation: one bracket, then the end of its interruption, also
    // when the row model throws.
    void run_whole_list(const std::function<void(IRowModel&)>& fill);
    // A whole-list update reached inside a batch waits for the batch to end, as single
    // posts do: the batch goes on with the rows it began with. True when held back.
    // Callers test applying_ first: making the held-back call copies the whole listing.
    bool defer_inside_batch(std::function<void()> update);
    // Whether a delivery made for `made_for` may go to the rows (UI thread).
    bool shows(const std::optional<AbsolutePath>& made_for) const;
    void update_file_list_impl(const std::vector<InitialFileInfo>& entries, const std::optional<AbsolutePath>& made_for,
                               const std::shared_ptr<PreparedFill>& prepared);
    void refresh_file_list_impl(const std::vector<InitialFileInfo>& entries,
                                const std::optional<AbsolutePath>& made_for,
                                const std::shared_ptr<PreparedFill>& prepared);
    void change_directory_impl(const AbsolutePath& directory, const AbsolutePath& file_to_select,
                               const std::vector<InitialFileInfo>& entries,
                               const std::shared_ptr<PreparedFill>& prepared);
    void change_view_mode_impl(const PresentationParameters& view, const std::vector<InitialFileInfo>& entries,
                               const std::shared_ptr<PreparedFill>& prepared,
                               const std::optional<AbsolutePath>& made_for);

    bool use_timer_delay_;
    // Guards the queues and the counters. Never held while the row model runs: a
    // message pumped there may destroy this presenter, or its owner may wait for a
    // producer that is about to deliver.
    std::mutex mutex_;
    std::int32_t interruption_counter_ = 0;
    std::uint64_t interruptions_begun_ = 0;
    bool jobs_signalled_ = false;
    TimerDelay job_timer_;
    std::vector<ChangeFileListJob> queued_changes_;
    std::vector<FileIcon> queued_icons_;
    std::set<ChangedFileInfo, CompareChangedFileInfo> queued_parameters_;
    const ui::Window& list_view_;
    // Shared with the call that is running it, so that the rows outlive a presenter
    // destroyed from a message pumped inside the row model.
    std::shared_ptr<IRowModel> row_model_;
    // UI thread only. Cleared on destruction: a call further up the stack that sees
    // it cleared returns without touching this object.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // UI thread only: a batch is being applied further up the stack; a nested run was
    // asked for meanwhile; interruptions ended meanwhile; single posts held back.
    std::chrono::milliseconds batch_budget_ = default_batch_budget;
    bool pause_after_runs_ = true;
    std::chrono::steady_clock::time_point next_timed_run_{};
    bool applying_ = false;
    bool rerun_requested_ = false;
    std::int32_t deferred_end_interruptions_ = 0;
    std::vector<std::function<void()>> deferred_calls_;
    // The last directory parameters posted: older posts still queued are dropped.
    std::atomic<std::uint64_t> parameters_posts_{0};
    // UI thread only: the directory the rows show, once a change of directory said it.
    std::optional<AbsolutePath> rows_directory_;
    // Last: destroyed first, so no posted call runs against the members.
    InvokeDispatcher dispatcher_;
};

} // namespace zelk
