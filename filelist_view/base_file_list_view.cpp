/*
 * Runs one file list tab on top of a list control. It owns a directory manager that lists and
 * watches one directory, and routes the user's keys, clicks, menus, renames and drags to that
 * manager, to the host or to the selected-files operations. Completions from worker threads never
 * touch the list: they post through dispatcher_ to members that first check object_destroyed_,
 * which close() sets after dropping the manager. The constructor wires control and host callbacks,
 * and the destructor or a failing constructor detaches them. Navigation, view and monitoring
 * changes update path_, the presentation parameters or the flags here, then ask the host to
 * update.
 */
#include "filelist_view/base_file_list_view.h"

#include "core/auto_wait_cursor.h"
#include "core/contract.h"
#include "core/file_name.h"
#include "core/new_name_check.h"
#include "core/shell_exception.h"
#include "core/ui_strings.h"
#include "filelist_view/icons_size_model.h"
#include "filelist_view/list_failure.h"
#include "filelist_view/shortcut_target.h"
#include "filesystem/directory_identity.h"
#include "filesystem/directory_link.h"
#include "filesystem/exact_path.h"
#include "filesystem/file_helper.h"
#include "filesystem/find_file_data.h"
#include "settings/custom_settings.h"
#include "toolkit/drag_drop.h"
#include "toolkit/list_view.h"
#include "toolkit/window.h"

namespace zelk {
namespace {

// Gives a target only for a system junction whose link target, after
// trim_leading_single_slash_format, is a valid absolute path. Any other case yields nullopt, and
// the caller then navigates into the junction itself.
std::optional<AbsolutePath> junction_target(const AbsolutePath& path) {
    if (!is_directory_vista_system_junction(path))
        return std::nullopt;
    const auto target = DirectoryLink::get_target(path);
    if (!target)
        return std::nullopt;
    const auto text = trim_leading_single_slash_format(*target);
    if (!AbsolutePath::is_valid(text))
        return std::nullopt;
    return AbsolutePath(text);
}

void move_entry(const AbsolutePath& from, const AbsolutePath& to) {
    // Both paths go through exact_path first; a failed move is turned into an exception from the
    // last system error.
    if (!::MoveFileW(exact_path(from).c_str(), exact_path(to).c_str()))
        throw_last_error();
}

// A root counts as a directory without asking the file system. A failed lookup, such as an entry
// that is gone, counts as not a directory, so open_selected then tries it as a shortcut or runs
// it.
bool is_directory_entry(const AbsolutePath& path) {
    if (path.is_root())
        return true;
    try {
        return find_file_data(path).attributes.is_directory();
    } catch (const SystemError&) {
        return false;
    }
}

} // namespace

// The lambdas keep a reference to settings, which must outlive the returned source.
ListSettingsSource list_settings_source(const CustomSettings& settings) {
    return {[&settings] { return settings.get_file_groups(); },
            [&settings] { return settings.get_pictures_icons_info(); },
            [&settings] { return settings.get_views().get_views(); }};
}

// The four replaceable functions start as the real system calls; rename_entry is replaced by
// services_.rename_file when that service is given. Control and host handlers are attached before
// the manager is made, so a failure while making it must detach them again.
BaseFileListView::BaseFileListView(std::shared_ptr<PresentationParameters> view_ref,
                                   const PresentationParameters& view, const AbsolutePath& path,
                                   IBaseFileListViewHost& host, const UIStrings& strings,
                                   ListSettingsSource settings, ui::IListView& list, const ui::Window& control,
                                   const ListDirectoryManagerFactory& make_manager, FileCommandServices services,
                                   const Options& options)
    : resolve_shortcut_directory(shortcut_directory_target),
      rename_entry(move_entry),
      is_key_down([](int key) { return (::GetKeyState(key) & 0x8000) != 0; }),
      system_junction_target(junction_target),
      monitoring_(options.monitoring),
      fixed_(options.fixed),
      custom_settings_(std::move(settings)),
      path_(path),
      presentation_parameters_(view),
      presentation_parameters_ref_(std::move(view_ref)),
      host_(host),
      ui_strings_(strings),
      list_(list),
      control_(control),
      services_(std::move(services)),
      auto_scroll_helper_(list, clock_),
      file_drop_helper_(file_drop_services(services_),
                        [this](POINT) -> std::optional<AbsolutePath> {
                            // After close the drop target has no directory, so nothing can be
                            // dropped into a closed list.
                            if (object_destroyed_)
                                return std::nullopt;
                            return path_;
                        },
                        [this](POINT point) { drop_feedback_helper(point); },
                        [this](std::uint8_t effect) {
                            // The effect only picks the title of the reply: any effect other than
                            // transfer_copy is titled as a move.
                            return operations_.reply(effect == transfer_copy ? ui_strings_.copy()
                                                                             : ui_strings_.move());
                        }),
      operations_(
          SelectedFilesOperations::ListAccess{
              .selected_files = [this] { return selected_paths(); },
              .rows_current = [this](const std::wstring& title) { return rows_current(title); },
              .current_directory = [this] { return path_; },
              .change_directory = [this](const AbsolutePath& directory) { change_directory(directory); },
              // Called from the paste's thread, maybe after this list is gone: it
              // holds nothing of the list but the control's queue and a weak token.
              .post =
                  [poster = control.poster(), alive = std::weak_ptr<const int>(alive_)](std::function<void()> call) {
                      // The weak token is checked when the call runs on the UI thread, not when it
                      // is posted, so a list destroyed in between skips the call.
                      poster.post([alive, call = std::move(call)] {
                          if (alive.lock())
                              call();
                      });
                  },
              .owner = [this] { return control_.handle(); },
          },
          host_, ui_strings_, services_),
      dispatcher_(control) {
    // Every tab keeps a shared reference to its view; the saved-views menu checks against it.
    ZELK_PRECONDITION(presentation_parameters_ref_ != nullptr);
    if (services_.rename_file)
        rename_entry = services_.rename_file;
    // The items are built each time the menu opens, so the saved views and the checked one match
    // the state at that moment.
    background_menu_.items = [this] { return background_menu_items(); };

    list_.on_key_down = [this](WORD key) { on_key_down(key); };
    list_.on_item_activate = [this](int row) { on_item_activate(row); };
    list_.on_column_click = [this](int column) { column_click_handler(column); };
    list_.on_begin_drag = [this](int row) { on_begin_drag(row); };
    list_.on_item_right_click = [this](int row, POINT client) { on_item_right_click(row, client); };
    list_.on_context_menu = [this](std::optional<POINT> client) { on_context_menu(client); };
    list_.on_end_label_edit = [this](int row, const std::optional<std::wstring>& text) {
        return on_after_label_edit(row, text);
    };
    // The host's first handler puts the change monitoring back to the tab's own setting, the
    // second turns it off; both do nothing after close.
    host_.set_selection_handlers(
        [this] {
            if (!object_destroyed_ && directory_manager_)
                directory_manager_->set_file_changes_monitoring_mode(monitoring_);
        },
        [this] {
            if (!object_destroyed_ && directory_manager_)
                directory_manager_->set_file_changes_monitoring_mode(false);
        });

    try {
        directory_manager_ = make_manager(ListDirectoryManagerArgs{
            .path = path_,
            .track_subdirectories = monitoring_subdirectories_,
            .monitor_changes = monitoring_,
            .list = &list_,
            .control = &control_,
            .view = presentation_parameters_,
            .groups = custom_settings_.file_groups(),
            .pictures = custom_settings_.pictures_icons_info(),
            .init_completed =
                [this](std::exception_ptr failure) {
                    // Called on a worker thread, so the outcome is only posted; waiting_failed may
                    // lead the host to close this list.
                    if (failure)
                        dispatcher_.begin_invoke([this, failure] { waiting_failed(failure); });
                    else
                        dispatcher_.begin_invoke([this] { waiting_succeeded(); });
                },
            .watch_failed =
                [this](std::exception_ptr failure, const AbsolutePath& directory) {
                    // The warning names the directory that can no longer be watched, with the
                    // failure's message.
                    dispatcher_.begin_invoke([this, failure, directory] {
                        if (!object_destroyed_)
                            host_.show_warning_tooltip(ui_strings_.changes_not_shown(),
                                                       directory.get_path() + L" - " +
                                                           failure_message(failure, ui_strings_) + L".");
                    });
                },
            .directory_removed =
                [this](const AbsolutePath& directory) {
                    dispatcher_.begin_invoke([this, directory] { directory_removed(directory); });
                },
        });
    } catch (...) {
        // Without a destructor run, the lambdas that capture this would stay on the control and
        // the host; they are cleared before the failure is rethrown as an ApplicationFailure.
        detach_handlers();
        throw ApplicationFailure(failure_message(std::current_exception(), ui_strings_));
    }
    // The entry is selected and focused only if it is in the list.
    if (options.file_to_select)
        directory_manager_->set_selection_and_focus_if_in_list(*options.file_to_select);
}

BaseFileListView::~BaseFileListView() {
    // close() runs once, whether the host closed the list first or not.
    if (!object_destroyed_)
        close();
    // Handlers are cleared even after close, so no control event reaches a destroyed object.
    detach_handlers();
}

void BaseFileListView::detach_handlers() {
    host_.set_selection_handlers({}, {});
    list_.on_key_down = nullptr;
    list_.on_item_activate = nullptr;
    list_.on_column_click = nullptr;
    list_.on_begin_drag = nullptr;
    list_.on_item_right_click = nullptr;
    list_.on_context_menu = nullptr;
    list_.on_end_label_edit = nullptr;
}

void BaseFileListView::close() {
    AutoWaitCursor wait;
    file_drop_helper_.detach();
    // The manager is gone from here on; every member that uses directory_manager_ checks
    // object_destroyed_ first for that reason.
    directory_manager_.reset();
    object_destroyed_ = true;
}

bool BaseFileListView::is_waiting() const {
    // The flag is tested first because the manager pointer is empty after close.
    return !object_destroyed_ && directory_manager_->is_waiting();
}

std::vector<AbsolutePath> BaseFileListView::selected_files() const {
    if (object_destroyed_)
        return {};
    return directory_manager_->selected_files();
}

PathList BaseFileListView::selected_paths() const {
    if (object_destroyed_)
        return {};
    return directory_manager_->selected_paths();
}

std::optional<AbsolutePath> BaseFileListView::focused_file() const {
    if (object_destroyed_)
        return std::nullopt;
    return directory_manager_->focused_file();
}

// Navigation

void BaseFileListView::change_directory(const AbsolutePath& path) {
    if (object_destroyed_)
        return;
    // A system junction is never listed in place: its target opens in a new tab. Roots skip the
    // check.
    if (!path.is_root() && system_junction_target) {
        if (const auto target = system_junction_target(path)) {
            change_directory_new_tab(*target, std::nullopt);
            return;
        }
    }
    // A fixed tab never leaves its directory, so every other directory opens in a new tab; when
    // path_.is_parent(path) holds, that tab selects the current directory path_.
    if (fixed_) {
        std::optional<AbsolutePath> file_to_select;
        if (path_.is_parent(path))
            file_to_select = path_;
        change_directory_new_tab(path, file_to_select);
        return;
    }
    change_directory_in_place(path);
}

void BaseFileListView::change_directory_in_place(const AbsolutePath& path) {
    AutoWaitCursor wait;
    try {
        // The manager reports through this callback from a worker; on failure it passes the
        // directory it still shows.
        directory_manager_->change_directory(path, [this](std::exception_ptr failure, const AbsolutePath& shown) {
            // Worker thread: only post.
            if (failure)
                dispatcher_.begin_invoke([this, failure, shown] { change_directory_failed(failure, shown); });
            else
                dispatcher_.begin_invoke([this] { waiting_succeeded(); });
        });
    } catch (...) {
        host_.show_warning_tooltip(ui_strings_.browse_to_directory(),
                                   failure_message(std::current_exception(), ui_strings_));
        return;
    }
    // path_ changes only after the manager accepted the request; if it threw, the old path and
    // rows stay and only the warning is shown.
    path_ = path;
    if (browse)
        browse(path_.get_path());
    host_.update();
}

void BaseFileListView::change_directory_new_tab(const AbsolutePath& path,
                                                const std::optional<AbsolutePath>& file_to_select) {
    host_.create_tab(presentation_parameters_ref_, presentation_parameters_, path, false, file_to_select);
}

void BaseFileListView::browse_to_parent() {
    if (path_.is_root())
        return;
    change_directory(path_.get_directory());
}

void BaseFileListView::new_tab_from_parent_directory() {
    if (path_.is_root()) {
        host_.show_warning_tooltip(ui_strings_.new_from_parent_directory(), ui_strings_.no_parent_directory());
        return;
    }
    host_.create_tab(presentation_parameters_ref_, presentation_parameters_, path_.get_directory(), false, path_);
}

void BaseFileListView::new_tab_from_selection() {
    const auto title = ui_strings_.new_from_selection();
    const auto files = selected_files();
    if (files.empty()) {
        host_.show_warning_tooltip(title, ui_strings_.no_files_selected());
        return;
    }
    // With out-of-date rows the selection may not match what is on disk, so no tabs are made.
    if (!rows_current(title))
        return;
    const auto view_ref = presentation_parameters_ref_;
    const auto view = presentation_parameters_;
    create_tabs(
        files,
        [this, view_ref, view](const AbsolutePath& path, const std::optional<AbsolutePath>& file_to_select) {
            tab_manager_tab_creator(view_ref, view, host_, path, file_to_select);
        },
        [this, title](const AbsolutePath& path, const SystemError& error) {
            host_.show_warning_tooltip(title, path.get_path() + L" - " + error.message() + L".");
        });
}

// Posted calls

void BaseFileListView::waiting_failed(std::exception_ptr failure) {
    // An exception that came from the directory manager's first listing is passed on as is.
    if (object_destroyed_)
        return;
    // Last: the host may close the list because of it.
    host_.waiting_failed(failure);
}

void BaseFileListView::waiting_succeeded() {
    if (object_destroyed_)
        return;
    host_.update();
}

void BaseFileListView::change_directory_failed(std::exception_ptr failure, const AbsolutePath& restored) {
    if (object_destroyed_)
        return;
    host_.show_warning_tooltip(ui_strings_.browse_to_directory(), failure_message(failure, ui_strings_));
    // The path follows what the rows still show, not the directory that was asked for.
    path_ = restored;
    if (browse)
        browse(path_.get_path());
    host_.update();
}

void BaseFileListView::directory_removed(const AbsolutePath& directory) {
    // Removals of other watched directories, such as tracked subdirectories, are ignored; only
    // losing the shown directory moves the list.
    if (object_destroyed_ || path_ != directory)
        return;
    host_.show_warning_tooltip(ui_strings_.directory_removed(), directory.get_path());
    // As the system's own file browser does: the closest directory still there.
    if (const auto parent = nearest_existing_parent(directory))
        change_directory_in_place(*parent);
}

bool BaseFileListView::rows_current(const std::wstring& title) {
    // After close this reports true; callers that still act check object_destroyed_ themselves.
    if (object_destroyed_ || directory_manager_->rows_current())
        return true;
    host_.show_warning_tooltip(title, path_.get_path() + L" - " + ui_strings_.rows_out_of_date());
    return false;
}

// Refresh and view

IListDirectoryManager::Completion BaseFileListView::refresh_completed() {
    // Worker thread: only post.
    return [this] { dispatcher_.begin_invoke([this] { waiting_succeeded(); }); };
}

void BaseFileListView::refresh_tab() {
    if (object_destroyed_)
        return;
    AutoWaitCursor wait;
    try {
        // The completion posts waiting_succeeded, which updates the host once the new listing is
        // in.
        directory_manager_->refresh(refresh_completed());
    } catch (...) {
        host_.show_warning_tooltip(ui_strings_.refresh(), failure_message(std::current_exception(), ui_strings_));
    }
    // The host updates even when the refresh threw, so its state reflects the unchanged list.
    host_.update();
}

void BaseFileListView::update_pictures_icons_info() {
    if (object_destroyed_)
        return;
    // New picture settings change how entries show, so the list is reread; new file groups only
    // change priorities and need no refresh.
    directory_manager_->update_pictures_info(custom_settings_.pictures_icons_info());
    refresh_tab();
}

void BaseFileListView::update_file_groups_info() {
    if (object_destroyed_)
        return;
    directory_manager_->update_priorities(custom_settings_.file_groups());
}

void BaseFileListView::apply_view(const PresentationParameters& view,
                                  std::shared_ptr<PresentationParameters> view_ref, const std::wstring& title,
                                  bool order_only) {
    // Each request gets a number and keeps the view it replaces, so a failure reported later can
    // restore exactly that view.
    ViewRequest request{++view_requests_, presentation_parameters_, presentation_parameters_ref_, title};
    // The new values are set before the worker starts, so icon size steps and the saved view
    // already start from them.
    presentation_parameters_ = view;
    presentation_parameters_ref_ = std::move(view_ref);
    try {
        // Worker thread: only post.
        auto ended = [this, request](std::exception_ptr failure) {
            dispatcher_.begin_invoke([this, failure, request] { view_change_ended(failure, request); });
        };
        // A sort change only reorders the rows, while a view mode change goes through
        // change_view_mode.
        if (order_only)
            directory_manager_->change_order(presentation_parameters_, std::move(ended));
        else
            directory_manager_->change_view_mode(presentation_parameters_, std::move(ended));
    } catch (...) {
        // The rows still show the old view.
        presentation_parameters_ = request.previous;
        // The call itself failed, so no completion will come; the old values are restored at once.
        presentation_parameters_ref_ = request.previous_ref;
        host_.show_warning_tooltip(title, failure_message(std::current_exception(), ui_strings_));
    }
}

void BaseFileListView::view_change_ended(std::exception_ptr failure, const ViewRequest& request) {
    if (object_destroyed_)
        return;
    // The worker went back to the view the rows show: so do the values the icon steps and
    // the saved view start from, unless a later change replaced them meanwhile.
    if (failure) {
        // Example: requests 3 and 4 are in flight and 3 fails after 4 began; view_requests_ is 4,
        // so 4's values stay and only the warning for 3 shows.
        if (request.number == view_requests_) {
            presentation_parameters_ = request.previous;
            presentation_parameters_ref_ = request.previous_ref;
        }
        host_.show_warning_tooltip(request.title, failure_message(failure, ui_strings_));
    }
    host_.update();
}

void BaseFileListView::change_view_mode(std::shared_ptr<PresentationParameters> view_ref) {
    // A null view is rejected by the precondition before it could be dereferenced.
    if (!ZELK_PRECONDITION(view_ref != nullptr) || object_destroyed_)
        return;
    AutoWaitCursor wait;
    // The view is copied before view_ref is moved into apply_view.
    const auto view = *view_ref;
    apply_view(view, std::move(view_ref), ui_strings_.change_view());
    host_.update();
}

void BaseFileListView::update_presentation_parameters(const PresentationParameters& view) {
    if (object_destroyed_)
        return;
    apply_view(view, presentation_parameters_ref_, ui_strings_.change_view());
}

void BaseFileListView::step_icons_size(std::optional<unsigned> next, const std::wstring& title,
                                       const std::wstring& at_end) {
    if (object_destroyed_)
        return;
    if (!next) {
        // IconsSizeModel gives no next size at the end of its range, so the user only sees an info
        // tooltip and the view stays.
        host_.show_info_tooltip(title, at_end);
        return;
    }
    auto view = presentation_parameters_;
    view.icon_size = *next;
    apply_view(view, presentation_parameters_ref_, title);
}

void BaseFileListView::increase_icons_size() {
    step_icons_size(IconsSizeModel::increase_icons_size(presentation_parameters_.icon_size),
                    ui_strings_.increase_icons_size(), ui_strings_.icons_size_is_maximum());
}

void BaseFileListView::decrease_icons_size() {
    step_icons_size(IconsSizeModel::decrease_icons_size(presentation_parameters_.icon_size),
                    ui_strings_.decrease_icons_size(), ui_strings_.icons_size_is_minimum());
}

// Monitoring

void BaseFileListView::set_monitoring(bool on) {
    if (object_destroyed_)
        return;
    // The flag is stored before the manager is told, so the host update shows the new setting.
    monitoring_ = on;
    host_.update();
    directory_manager_->set_file_changes_monitoring_mode(on);
}

void BaseFileListView::set_monitoring_subdirectories(bool on) {
    if (object_destroyed_)
        return;
    AutoWaitCursor wait;
    monitoring_subdirectories_ = on;
    // Tracking subdirectories changes what the manager watches, hence the wait cursor.
    directory_manager_->set_subdirectories_tracking_mode(on);
    host_.update();
}

// Event handlers

void BaseFileListView::on_key_down(WORD key) {
    // While a label is edited keys belong to the edit box, and none runs a command.
    if (object_destroyed_ || item_rename_in_progress_)
        return;
    // is_key_down tests the high bit of the key state, which is set while the key is held.
    unsigned modifiers = no_modifiers;
    if (is_key_down(VK_CONTROL))
        modifiers |= ctrl;
    if (is_key_down(VK_SHIFT))
        modifiers |= shift;
    if (is_key_down(VK_MENU))
        modifiers |= alt;
    const auto command = find_key_command(key, modifiers);
    // Commands this list does not run are handed to the host.
    if (command && !run_command(*command))
        host_.key_down(*command);
}

void BaseFileListView::on_item_activate(int row) {
    // A double click opens what its first click selected. When rows moved in between (another
    // program's changes, or the selection passed on from an entry that went), the second click
    // is on a row the user did not choose: nothing is opened then.
    if (object_destroyed_ || item_rename_in_progress_ || row < 0 || !list_.is_selected(row))
        return;
    open_selected();
}

bool BaseFileListView::run_command(ListCommand command) {
    // After close the command is treated as handled so the host does not run it either.
    if (object_destroyed_)
        return true;
    switch (command) {
    case ListCommand::open: open_selected(); break;
    case ListCommand::run: run_focused(false, false); break;
    case ListCommand::run_with_parameters: run_focused(false, true); break;
    case ListCommand::run_in_console: run_focused(true, false); break;
    case ListCommand::run_in_console_with_parameters: run_focused(true, true); break;
    case ListCommand::rename: rename_focused_item(); break;
    case ListCommand::refresh: refresh_tab(); break;
    case ListCommand::browse_to_parent: browse_to_parent(); break;
    case ListCommand::new_tab_from_parent_directory: new_tab_from_parent_directory(); break;
    case ListCommand::new_tab_from_selection: new_tab_from_selection(); break;
    case ListCommand::copy_to_directory: transfer_selected_files(transfer_copy); break;
    case ListCommand::move_to_directory: transfer_selected_files(transfer_move); break;
    case ListCommand::increase_icons_size: increase_icons_size(); break;
    case ListCommand::decrease_icons_size: decrease_icons_size(); break;
    case ListCommand::monitoring: set_monitoring(!monitoring_); break;
    case ListCommand::monitoring_subdirectories: set_monitoring_subdirectories(!monitoring_subdirectories_); break;
    case ListCommand::new_file: new_file(); break;
    case ListCommand::copy: operations_.copy_files(); break;
    case ListCommand::cut: operations_.cut_files(); break;
    case ListCommand::paste: operations_.paste_files_simple(); break;
    case ListCommand::paste_copy: operations_.paste_files_autorename(); break;
    case ListCommand::delete_to_recycle_bin: operations_.delete_files_to_recycle_bin(); break;
    case ListCommand::delete_completely: operations_.delete_files_completely(); break;
    case ListCommand::properties: operations_.view_properties(); break;
    case ListCommand::directory_properties: operations_.view_current_directory_properties(); break;
    case ListCommand::new_directory: operations_.make_directory(); break;
    case ListCommand::command_line: operations_.open_command_line(); break;
    case ListCommand::select_all: directory_manager_->select_all(); break;
    case ListCommand::select_all_files: directory_manager_->select_all_files(); break;
    // Unknown commands return false so on_key_down passes them to the host.
    default: return false;
    }
    return true;
}

void BaseFileListView::open_selected() {
    if (object_destroyed_)
        return;
    const auto files = selected_files();
    // Only a single selection opens: with several or none selected nothing happens.
    if (files.size() != 1 || !rows_current(ui_strings_.open()))
        return;
    const auto& target = files.front();
    if (is_directory_entry(target)) {
        // Opening the entry for the shown directory itself does nothing.
        if (target != path_)
            change_directory(target);
        return;
    }
    if (resolve_shortcut_directory) {
        // A shortcut that resolves to a directory opens that directory in a new tab instead of
        // being run.
        if (const auto directory = resolve_shortcut_directory(target)) {
            change_directory_new_tab(*directory, std::nullopt);
            return;
        }
    }
    // Anything else is run as a file with the list's window as owner.
    run_focused_file(target, false, false, ui_strings_, control_.handle(), host_, services_);
}

void BaseFileListView::column_click_handler(int column) {
    if (object_destroyed_ || column < 0)
        return;
    auto view = presentation_parameters_;
    // Column 0 clears the sort. Column n sorts by view.columns[n - 1]: clicking column 2 picks
    // view.columns[1], and clicking the column already sorted flips the direction.
    if (column == 0) {
        if (!view.sort_column)
            return;
        view.sort_column.reset();
    } else {
        const auto index = static_cast<size_t>(column - 1);
        // A column beyond the configured ones is ignored.
        if (index >= view.columns.size())
            return;
        const auto id = view.columns[index];
        if (view.sort_column == id)
            view.ascending_column_sorting = !view.ascending_column_sorting;
        else
            view.sort_column = id;
    }
    // The rows hold every entry with the values a sort reads: no listing.
    apply_view(view, presentation_parameters_ref_, ui_strings_.sort(), true);
}

void BaseFileListView::rename_focused_item() {
    if (object_destroyed_ || item_rename_in_progress_)
        return;
    const auto row = list_.focused_row();
    // The parent and current directory rows cannot be renamed.
    if (!row || directory_manager_->is_list_item_parent_directory(*row) ||
        directory_manager_->is_list_item_current_directory(*row) || !rows_current(ui_strings_.rename()))
        return;
    // The entry is recorded and updates are paused before the edit starts, so the row cannot move
    // or disappear under the edit box.
    renamed_entry_ = directory_manager_->list_item_to_path(*row);
    directory_manager_->set_directory_updates_mode(false);
    item_rename_in_progress_ = true;
    try {
        list_.begin_label_edit(*row);
    } catch (const std::exception&) {
        // No edit, so no end of it: open the gate again here.
        item_rename_in_progress_ = false;
        renamed_entry_.reset();
        directory_manager_->set_directory_updates_mode(true);
        host_.show_warning_tooltip(ui_strings_.rename(), failure_message(std::current_exception(), ui_strings_));
    }
}

bool BaseFileListView::on_after_label_edit(int /*row*/, const std::optional<std::wstring>& text) {
    if (!item_rename_in_progress_)
        return false;
    item_rename_in_progress_ = false;
    bool accepted = false;
    // A moved-from optional stays engaged, so it is reset explicitly; the next edit then starts
    // with no entry.
    const auto from = std::move(renamed_entry_);
    renamed_entry_.reset();
    // A cancelled edit (no text) or an unchanged name renames nothing and returns false.
    if (from && text && *text != from->get_file_name().get_name()) {
        // Checked here rather than acted on under another name than the one typed.
        if (const auto problem = new_name_problem(*text)) {
            host_.show_warning_tooltip(ui_strings_.rename(), invalid_name_message(*problem, ui_strings_));
        } else if (rows_current(ui_strings_.rename())) {
            try {
                // The new name stays in the same directory; only the file name part changes.
                rename_entry(*from, from->get_directory().combine(FileName(*text)));
                accepted = true;
            } catch (...) {
                host_.show_warning_tooltip(ui_strings_.rename(),
                                           failure_message(std::current_exception(), ui_strings_));
            }
        }
    }
    // Updates resume whatever the outcome, unless the list was closed meanwhile and the manager is
    // gone.
    if (!object_destroyed_)
        directory_manager_->set_directory_updates_mode(true);
    // True only when the rename succeeded.
    return accepted;
}

void BaseFileListView::show_shell_menu(POINT client) {
    const auto files = selected_files();
    // No menu without a selection, without the shell service or with out-of-date rows.
    if (files.empty() || !services_.show_context_menu || !rows_current(ui_strings_.error_creating_context_menu()))
        return;
    try {
        // The shell asks the list first for each chosen verb, through run_shell_menu_verb.
        services_.show_context_menu(control_.handle(), files, client,
                                    [this](const std::wstring& verb) { return run_shell_menu_verb(verb); });
    } catch (...) {
        host_.show_warning_tooltip(ui_strings_.error_creating_context_menu(),
                                   failure_message(std::current_exception(), ui_strings_));
    }
}

// Verbs the shell cannot run for a list that is not its own view: its rename has no
// view to edit in, its cut marks no move, and its open of a folder opens no list.
bool BaseFileListView::run_shell_menu_verb(const std::wstring& verb) {
    if (object_destroyed_)
        return true;
    // CompareStringOrdinal with TRUE ignores case, and -1 lengths read up to the terminating zero.
    if (::CompareStringOrdinal(verb.c_str(), -1, L"rename", -1, TRUE) == CSTR_EQUAL)
        rename_focused_item();
    else if (::CompareStringOrdinal(verb.c_str(), -1, L"cut", -1, TRUE) == CSTR_EQUAL)
        operations_.cut_files();
    else if ((::CompareStringOrdinal(verb.c_str(), -1, L"open", -1, TRUE) == CSTR_EQUAL ||
              ::CompareStringOrdinal(verb.c_str(), -1, L"explore", -1, TRUE) == CSTR_EQUAL) &&
             selected_files().size() == 1)
        open_selected(); // as Enter: a folder opens in the list
    else
        return false;
    return true;
}

void BaseFileListView::on_item_right_click(int /*row*/, POINT client) {
    // During a rename the click goes to the edit, so no menu opens.
    if (object_destroyed_ || item_rename_in_progress_)
        return;
    // The same click asks for the background menu next.
    background_menu_.block_opening_once();
    show_shell_menu(client);
}

void BaseFileListView::on_context_menu(std::optional<POINT> client) {
    if (object_destroyed_ || item_rename_in_progress_)
        return;
    // Without a point or a selected focused row, the background menu opens at the client origin.
    POINT at{0, 0};
    if (client) {
        at = *client;
    } else if (const auto row = list_.focused_row(); row && list_.is_selected(*row)) {
        const RECT bounds = list_.row_bounds(*row);
        show_shell_menu(POINT{bounds.left + 8, bounds.bottom});
        return;
    }
    POINT screen = at;
    ::ClientToScreen(control_.handle(), &screen);
    background_menu_.show(control_.handle(), screen);
}

std::vector<ui::MenuItem> BaseFileListView::background_menu_items() {
    std::vector<ui::MenuItem> items;
    items.push_back({ui_strings_.paste(), [this] { operations_.paste_files_simple(); }});
    items.push_back({ui_strings_.paste_with_autorename(), [this] { operations_.paste_files_autorename(); }});
    items.push_back({});
    items.push_back({ui_strings_.new_directory() + L"...", [this] { operations_.make_directory(); }});
    items.push_back({ui_strings_.menu_new_file(), [this] { new_file(); }});
    items.push_back({ui_strings_.refresh(), [this] { refresh_tab(); }});
    if (custom_settings_.saved_views) {
        ui::MenuItem views{ui_strings_.views()};
        for (const auto& view : custom_settings_.saved_views()) {
            if (!view)
                continue;
            // The check compares shared pointers, so only the very object in use is marked, not an
            // equal copy.
            views.submenu.push_back({view->name, [this, view] { change_view_mode(view); }, true,
                                     view == presentation_parameters_ref_});
        }
        // The Views submenu is left out when no saved view is set.
        if (!views.submenu.empty())
            items.push_back(std::move(views));
    }
    items.push_back({});
    items.push_back({ui_strings_.properties(), [this] { operations_.view_current_directory_properties(); }});
    items.push_back({ui_strings_.command_line(), [this] { operations_.open_command_line(); }});
    return items;
}

void BaseFileListView::run_focused(bool in_console, bool ask_parameters) {
    // Out-of-date rows block a run only when a file is focused; with none focused the call still
    // goes on with no file.
    if (object_destroyed_ || (focused_file() && !rows_current(ui_strings_.run())))
        return;
    run_focused_file(focused_file(), in_console, ask_parameters, ui_strings_, control_.handle(), host_, services_);
}

void BaseFileListView::transfer_selected_files(std::uint8_t effect) {
    if (object_destroyed_)
        return;
    // An empty selection only warns, with the copy or move title.
    PathList files = selected_paths();
    if (files.empty()) {
        host_.show_warning_tooltip(
            effect == transfer_copy ? ui_strings_.copy_to_directory() : ui_strings_.move_to_directory(),
            ui_strings_.no_files_selected());
        return;
    }
    const auto title = effect == transfer_copy ? ui_strings_.copy_to_directory() : ui_strings_.move_to_directory();
    if (!rows_current(title))
        return;
    // The host shows an operation indicator only when the transfer started.
    if (transfer_files_to_directory(std::move(files), effect, path_, ui_strings_, control_.handle(), services_,
                                    operations_.reply(title)))
        host_.indicate_operation();
}

void BaseFileListView::new_file() {
    if (object_destroyed_ || !services_.create_new_file)
        return;
    // The new-file service gets the top-level window as its owner.
    services_.create_new_file(path_, ::GetAncestor(control_.handle(), GA_ROOT));
}

// Drag and drop

void BaseFileListView::on_begin_drag(int /*row*/) {
    // Drags need the data object service and no rename in progress.
    if (object_destroyed_ || item_rename_in_progress_ || !services_.files_to_data_object)
        return;
    const auto files = selected_files();
    if (files.empty() || !rows_current(ui_strings_.error_creating_file_list_to_drag()))
        return;
    ComPtr<IDataObject> data;
    try {
        // Only shell failures are caught and shown here.
        data = files_drag_data(files, services_);
    } catch (const ShellException& e) {
        host_.show_warning_tooltip(ui_strings_.error_creating_file_list_to_drag(),
                                   shell_exception_message(e, ui_strings_));
        return;
    }
    // The drag offers copy, move and link; the target chooses among them.
    if (data)
        ui::do_drag_drop(*data.get(), DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
}

void BaseFileListView::drop_feedback_helper(POINT screen_point) {
    if (object_destroyed_)
        return;
    // Feedback arrives in screen coordinates, while the zones are in client coordinates.
    POINT client = screen_point;
    ::ScreenToClient(control_.handle(), &client);
    auto_scroll_helper_.scroll(client);
}

void BaseFileListView::enable_file_drops() {
    // Drops are accepted only while the list is open.
    if (!object_destroyed_)
        file_drop_helper_.attach(control_.handle());
}

} // namespace zelk
