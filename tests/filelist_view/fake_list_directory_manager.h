#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/system_error.h"
#include "filelist_view/list_directory_manager.h"

namespace zelk::testing {

// A directory manager whose waiting calls finish in time, fail at once or time out
// as the test says; a timed-out call's completion is run later by the test, on a
// thread of its own as the worker would.
class FakeListDirectoryManager final : public IListDirectoryManager {
public:
    // wait() never resets next, so every later waiting call gets the same outcome until the test
    // changes it.
    enum class Outcome { done, fail_now, time_out };

    // The test, the factory lambda and each fake all hold this through one shared_ptr.
    struct State {
        Outcome next = Outcome::done;
        // What fail_now throws.
        std::function<void()> failure = [] { throw_system_error(5); };
        std::vector<std::wstring> calls;
        std::optional<ListDirectoryManagerArgs> args;
        // Set by time_out and never cleared by the fake; the test clears it itself.
        bool waiting = false;
        bool destroyed = false;
        // Each kind of call has one slot, so a second timed-out call of the same kind replaces the
        // completion parked earlier.
        ChangeDirectoryCompletion pending_change;
        Completion pending;
        ViewCompletion pending_view;
        std::optional<PresentationParameters> view;
        // Each call appends its argument, so the test sees the whole sequence of modes in order.
        std::vector<bool> monitoring_modes;
        std::vector<bool> updates_modes;
        std::vector<AbsolutePath> selected;
        std::optional<AbsolutePath> focused;
        std::vector<AbsolutePath> selection_requests;
        // The row queries: row 0 is "..", row 1 is "." (below a root).
        std::function<AbsolutePath(int)> row_path;
        // With 2, row 0 is the parent directory, row 1 is the current one and entries start at row
        // 2. With 1, no row counts as the parent and row 0 is the current directory.
        int first_entry_row = 2;
    };

    explicit FakeListDirectoryManager(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Lets the test check that its owner released the fake.
    ~FakeListDirectoryManager() override { state_->destroyed = true; }

    // Runs the first listing's outcome of `args` as the state says.
    static ListDirectoryManagerFactory factory(std::shared_ptr<State> state) {
        // The lambda keeps its own shared_ptr copy, so the State lives as long as the factory. The
        // args and the "init" entry are recorded before the outcome is checked, so a fail_now
        // construction still leaves them. time_out only sets waiting here, because no completion
        // is passed.
        return [state](const ListDirectoryManagerArgs& args) -> std::unique_ptr<IListDirectoryManager> {
            state->args = args;
            state->calls.push_back(L"init " + args.path.get_path());
            if (state->next == Outcome::fail_now)
                state->failure();
            if (state->next == Outcome::time_out)
                state->waiting = true;
            return std::make_unique<FakeListDirectoryManager>(state);
        };
    }

    // A completion on another thread, as from the worker.
    static void on_worker(const std::function<void()>& f) {
        // Joining means the test resumes only after f has finished. If an exception escapes f,
        // std::thread calls std::terminate.
        std::thread worker(f);
        worker.join();
    }

    void change_directory(const AbsolutePath& path, ChangeDirectoryCompletion completion) override {
        // The call is recorded before wait(), so a call that fails is still listed.
        state_->calls.push_back(L"change_directory " + path.get_path());
        if (wait())
            state_->pending_change = std::move(completion);
    }
    void refresh(Completion completion) override {
        state_->calls.push_back(L"refresh");
        if (wait())
            state_->pending = std::move(completion);
    }
    void change_view_mode(const PresentationParameters& view, ViewCompletion completion) override {
        state_->calls.push_back(L"change_view_mode");
        if (wait())
            state_->pending_view = std::move(completion);
        // Assigned only after wait(), so when fail_now throws, the previous view stays.
        state_->view = view;
    }
    void update_priorities(const PriorityGroups&) override { state_->calls.push_back(L"update_priorities"); }
    void update_pictures_info(const PicturesToIconInfo&) override { state_->calls.push_back(L"update_pictures_info"); }
    void set_selection_and_focus_if_in_list(const AbsolutePath& path) override {
        // Kept apart from `calls` so the test can compare the paths themselves.
        state_->selection_requests.push_back(path);
    }
    void set_subdirectories_tracking_mode(bool on) override {
        state_->calls.push_back(on ? L"track_subdirectories on" : L"track_subdirectories off");
    }
    void set_file_changes_monitoring_mode(bool on) override { state_->monitoring_modes.push_back(on); }
    void set_directory_updates_mode(bool on) override { state_->updates_modes.push_back(on); }
    bool is_waiting() const override { return state_->waiting; }

    std::vector<AbsolutePath> selected_files() const override { return state_->selected; }
    std::optional<AbsolutePath> focused_file() const override { return state_->focused; }
    // row_path must be set before any row query, or calling the empty std::function throws
    // bad_function_call.
    AbsolutePath list_item_to_path(int row) const override { return state_->row_path(row); }
    bool is_list_item_parent_directory(int row) const override { return row == 0 && state_->first_entry_row == 2; }
    bool is_list_item_current_directory(int row) const override { return row == state_->first_entry_row - 1; }
    void select_all() override { state_->calls.push_back(L"select_all"); }
    void select_all_files() override { state_->calls.push_back(L"select_all_files"); }

private:
    // Throws for fail_now; true when the call timed out.
    bool wait() {
        switch (state_->next) {
        case Outcome::fail_now:
            state_->failure();
            return false;
        case Outcome::time_out:
            state_->waiting = true;
            return true;
        case Outcome::done:
            return false;
        }
        // Reached only when next holds a value outside the three enumerators.
        return false;
    }

    std::shared_ptr<State> state_;
};

} // namespace zelk::testing
