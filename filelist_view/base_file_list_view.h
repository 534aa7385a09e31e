#pragma once

// Lives on the UI thread. The completions given to the manager run on its worker
// thread and only post calls back.

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/invoke_dispatcher.h"
#include "filelist_view/auto_scroll_helper.h"
#include "filelist_view/file_drop_helper.h"
#include "filelist_view/file_list_helper.h"
#include "filelist_view/file_list_view_host.h"
#include "filelist_view/list_directory_manager.h"
#include "filelist_view/selected_files_operations.h"
#include "settings/presentation_parameters.h"
#include "toolkit/clock.h"
#include "toolkit/popup_menu.h"

namespace zelk::ui {
class IListView;
class Window;
} // namespace zelk::ui

namespace zelk {

class CustomSettings;
class UIStrings;

// The settings a list reads when it is made and when they change.
struct ListSettingsSource {
    std::function<PriorityGroups()> file_groups;
    std::function<PicturesToIconInfo()> pictures_icons_info;
    // The saved views, offered by the background menu; none when not set.
    std::function<std::vector<std::shared_ptr<PresentationParameters>>()> saved_views;
};
// Reads them from the program's settings, which must outlive the list.
ListSettingsSource list_settings_source(const CustomSettings& settings);

// One directory shown in a list control inside a tab page or a detached window: it
// owns the list's directory manager and drives it from the user's navigation
// (in place, or in new tabs for a fixed list), the view and icon-size commands and
// the monitoring switches, and brings the late outcomes of the manager's jobs back
// to the UI thread and to its host.
//
// The list control itself (rows, events) is the toolkit's; this object handles its
// events. `control` is the window the posted calls go through (the list control).
class BaseFileListView {
public:
    struct Options {
        bool monitoring = true;
        bool fixed = false;
        std::optional<AbsolutePath> file_to_select;
    };

    // Precondition: view_ref not empty. A failure of the first listing within
    // 2000 ms is thrown as ApplicationFailure with the failure's message.
    BaseFileListView(std::shared_ptr<PresentationParameters> view_ref, const PresentationParameters& view,
                     const AbsolutePath& path, IBaseFileListViewHost& host, const UIStrings& strings,
                     ListSettingsSource settings, ui::IListView& list, const ui::Window& control,
                     const ListDirectoryManagerFactory& make_manager, FileCommandServices services,
                     const Options& options);
    // Closes the list if the owner has not.
    ~BaseFileListView();
    BaseFileListView(const BaseFileListView&) = delete;
    BaseFileListView& operator=(const BaseFileListView&) = delete;

    // Raised with the path text after the directory changed or was restored.
    std::function<void(const std::wstring& path)> browse;

    // Navigation.
    void change_directory(const AbsolutePath& path);
    void browse_to_parent();
    void new_tab_from_parent_directory();
    void new_tab_from_selection();
    AbsolutePath get_current_directory() const { return path_; }
    bool is_fixed() const { return fixed_; }
    bool get_monitoring() const { return monitoring_; }
    bool get_monitoring_subdirectories() const { return monitoring_subdirectories_; }
    bool is_waiting() const;
    std::vector<AbsolutePath> selected_files() const;
    // The same for an operation's task, which makes the paths.
    PathList selected_paths() const;
    std::optional<AbsolutePath> focused_file() const;

    // Refresh and view. A failure within the wait is shown as a warning titled with
    // the command's name; the list keeps the values it had.
    void refresh_tab();
    void update_pictures_icons_info();
    void update_file_groups_info();
    void change_view_mode(std::shared_ptr<PresentationParameters> view_ref);
    void update_presentation_parameters(const PresentationParameters& view);
    void increase_icons_size();
    void decrease_icons_size();
    PresentationParameters get_presentation_parameters() const { return presentation_parameters_; }
    std::shared_ptr<PresentationParameters> get_presentation_parameters_ref() const {
        return presentation_parameters_ref_;
    }

    // Monitoring.
    void set_monitoring(bool on);
    void set_monitoring_subdirectories(bool on);

    // The handlers of the list control's events. A key runs its command of the key map
    // (list_key_map) with the modifiers held; none while an entry is renamed in place.
    void on_key_down(WORD key);
    // A double click: the same as Enter.
    void on_item_activate(int row);
    // Runs one of the list's own commands; false for a command that is not the list's.
    bool run_command(ListCommand command);
    // Opens the one selected entry: a directory in place, a shortcut to a directory in
    // a new tab, anything else is run.
    void open_selected();
    void column_click_handler(int column);
    // Starts the in-place rename of the focused entry; directory updates stop until
    // the edit ends.
    void rename_focused_item();
    bool on_after_label_edit(int row, const std::optional<std::wstring>& text);
    bool is_item_rename_in_progress() const { return item_rename_in_progress_; }

    // The commands on the selection, the directory and the clipboard.
    SelectedFilesOperations& operations() { return operations_; }
    // Right button on a row: the shell's menu for the selection, and the background
    // menu stays closed for this click. Elsewhere (or by keyboard without a
    // selection): the background menu.
    void on_item_right_click(int row, POINT client);
    void on_context_menu(std::optional<POINT> client);
    // The background menu's entries: paste, paste copy, new directory, refresh, the
    // saved views, the directory's properties and a console here.
    std::vector<ui::MenuItem> background_menu_items();

    // The list's run commands (see run_focused_file).
    void run_focused(bool in_console, bool ask_parameters);
    // The list's copy-to and move-to commands (transfer_copy or transfer_move) on the
    // selection, starting from the current directory; a started copy is shown by the host.
    void transfer_selected_files(std::uint8_t effect);

    // The new-file dialog on the current directory.
    void new_file();

    // Drag and drop. Dragging selected rows out starts an OLE drag of their files
    // (move preferred; copy, move and link allowed). Files dropped on the list go into
    // its current directory; the list scrolls while something is dragged near an edge.
    void on_begin_drag(int row);
    void drop_feedback_helper(POINT screen_point);
    // Makes the list's window a drop target (OLE must be initialised on the thread).
    void enable_file_drops();
    FileDropHelper& file_drop_helper() { return file_drop_helper_; }

    // Ends the manager (its worker finishes its queued jobs first); posted calls that
    // arrive afterwards do nothing.
    void close();
    bool is_closed() const { return object_destroyed_; }

    // Replace how a shortcut is resolved to a directory, how an entry is renamed on
    // disk (true when done) and which modifier keys are held; defaults are the system's.
    std::function<std::optional<AbsolutePath>(const AbsolutePath& shortcut)> resolve_shortcut_directory;
    std::function<void(const AbsolutePath& from, const AbsolutePath& to)> rename_entry;
    std::function<bool(int virtual_key)> is_key_down;
    // The target of a hidden system junction (Vista and later), or none.
    std::function<std::optional<AbsolutePath>(const AbsolutePath& path)> system_junction_target;

private:
    void detach_handlers();
    void change_directory_in_place(const AbsolutePath& path);
    void change_directory_new_tab(const AbsolutePath& path, const std::optional<AbsolutePath>& file_to_select);
    // Runs a view change of the manager; on a failure, in time or late, restores the values
    // the rows keep and shows a warning titled `title`. `order_only`: the view differs from
    // the one shown only in the sort column or direction.
    void apply_view(const PresentationParameters& view, std::shared_ptr<PresentationParameters> view_ref,
                    const std::wstring& title, bool order_only = false);
    void step_icons_size(std::optional<unsigned> next, const std::wstring& title, const std::wstring& at_end);
    IListDirectoryManager::Completion refresh_completed();

    // Posted calls.
    void waiting_failed(std::exception_ptr failure);
    void waiting_succeeded();
    void change_directory_failed(std::exception_ptr failure, const AbsolutePath& restored);
    void directory_removed(const AbsolutePath& directory);
    // False, after a warning titled `title`, when the rows no longer show their directory.
    bool rows_current(const std::wstring& title);
    struct ViewRequest {
        unsigned number;
        PresentationParameters previous;
        std::shared_ptr<PresentationParameters> previous_ref;
        std::wstring title;
    };
    void view_change_ended(std::exception_ptr failure, const ViewRequest& request);
    void show_shell_menu(POINT client);
    bool run_shell_menu_verb(const std::wstring& verb);

    bool monitoring_;
    bool monitoring_subdirectories_ = false;
    bool fixed_;
    bool item_rename_in_progress_ = false;
    ListSettingsSource custom_settings_;
    AbsolutePath path_;
    bool object_destroyed_ = false;
    PresentationParameters presentation_parameters_;
    std::shared_ptr<PresentationParameters> presentation_parameters_ref_;
    // The number of the latest view change: a late failure restores the values only when no
    // later change followed it.
    unsigned view_requests_ = 0;
    IBaseFileListViewHost& host_;
    const UIStrings& ui_strings_;
    ui::IListView& list_;
    const ui::Window& control_;
    FileCommandServices services_;
    ui::SystemClock clock_;
    AutoScrollHelper auto_scroll_helper_;
    FileDropHelper file_drop_helper_;
    std::optional<AbsolutePath> renamed_entry_;
    // Expires with the list: calls posted for it from other threads check it.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    SelectedFilesOperations operations_;
    ui::PopupMenu background_menu_;
    // Cancels the posts not run yet; declared before the manager so that it outlives
    // the manager's worker thread, whose completions post through it.
    InvokeDispatcher dispatcher_;
    std::unique_ptr<IListDirectoryManager> directory_manager_;
};

} // namespace zelk
