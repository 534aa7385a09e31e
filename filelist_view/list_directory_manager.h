#pragma once

// Lives on the UI thread, except the completions, which run on the manager's worker
// thread.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/path_list.h"
#include "settings/pictures_to_icon_info.h"
#include "settings/presentation_parameters.h"
#include "settings/priority_groups.h"

namespace zelk::ui {
class IListView;
class Window;
} // namespace zelk::ui

namespace zelk {

// What a file list uses of its directory manager: the navigation calls that wait
// at most 2000 ms for their job, the switches, and the row queries of its presenter.
//
// Waiting calls throw the job's failure when it failed in time; when the job
// outlives the wait they return normally, and the completion runs later on the
// worker thread. A completion is never called after a call that returned in time or
// threw.
class IListDirectoryManager {
public:
    // failure: null on success. shown: the directory the list shows after the
    // outcome (on failure the old one, listed again).
    using ChangeDirectoryCompletion = std::function<void(std::exception_ptr failure, const AbsolutePath& shown)>;
    // A late refresh; its failures are not reported.
    using Completion = std::function<void()>;
    // A late view change. failure: null on success; on failure the rows keep the view
    // they showed.
    using ViewCompletion = std::function<void(std::exception_ptr failure)>;

    virtual ~IListDirectoryManager() = default;

    virtual void change_directory(const AbsolutePath& path, ChangeDirectoryCompletion completion) = 0;
    virtual void refresh(Completion completion) = 0;
    virtual void change_view_mode(const PresentationParameters& view, ViewCompletion completion) = 0;
    // A view that differs only in the sort column or direction: no listing is needed.
    virtual void change_order(const PresentationParameters& view, ViewCompletion completion) {
        change_view_mode(view, std::move(completion));
    }
    virtual void update_priorities(const PriorityGroups& groups) = 0;
    virtual void update_pictures_info(const PicturesToIconInfo& pictures) = 0;
    // Takes effect after every listing queued before it.
    virtual void set_selection_and_focus_if_in_list(const AbsolutePath& path) = 0;
    virtual void set_subdirectories_tracking_mode(bool on) = 0;
    virtual void set_file_changes_monitoring_mode(bool on) = 0;
    virtual void set_directory_updates_mode(bool on) = 0;
    virtual bool is_waiting() const = 0;
    // False when the rows' directory was replaced or removed since it was listed: an
    // operation on them must not act. It is then listed again (or left, when gone).
    virtual bool rows_current() { return true; }

    // The presenter's row queries.
    virtual std::vector<AbsolutePath> selected_files() const = 0;
    // The same, the entries' paths made where they are used.
    virtual PathList selected_paths() const { return selected_files(); }
    virtual std::optional<AbsolutePath> focused_file() const = 0;
    virtual AbsolutePath list_item_to_path(int row) const = 0;
    virtual bool is_list_item_parent_directory(int row) const = 0;
    virtual bool is_list_item_current_directory(int row) const = 0;
    // Every entry (the special rows left out), or every file.
    virtual void select_all() = 0;
    virtual void select_all_files() = 0;
};

// What a manager is made from. The first listing waits at most 2000 ms: its failure
// in that time is thrown by the factory; a later outcome goes to init_completed on
// the worker thread (null on success).
struct ListDirectoryManagerArgs {
    AbsolutePath path;
    bool track_subdirectories = false;
    bool monitor_changes = true;
    ui::IListView* list = nullptr;
    const ui::Window* control = nullptr;
    PresentationParameters view;
    PriorityGroups groups;
    PicturesToIconInfo pictures;
    std::function<void(std::exception_ptr failure)> init_completed;
    // On the worker thread: the change monitor stopped following the directory; a
    // refresh or change of directory restarts it.
    std::function<void(std::exception_ptr failure, const AbsolutePath& directory)> watch_failed;
    // On the worker thread: the directory shown is there no more; its rows are gone.
    std::function<void(const AbsolutePath& directory)> directory_removed;
};

using ListDirectoryManagerFactory =
    std::function<std::unique_ptr<IListDirectoryManager>(const ListDirectoryManagerArgs& args)>;

} // namespace zelk
