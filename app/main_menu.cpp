/*
 * Builds the main window's menu bar from constant item tables and dispatches its commands. attach
 * creates the bar once. on_init_popup refills the views and history popups each time they open,
 * and enables, greys or checks items for the selected list. on_command maps ids in the view and
 * history ranges to those entries and sends every other ListCommand id to run_command. run_command
 * handles the window-level commands itself and passes the rest to the selected list. The dialog
 * commands go through the replaceable choose_directory and choose_settings_file members.
 */
#include "app/main_menu.h"

#include <commdlg.h>

#include <exception>
#include <span>

#include "app/file_command_dialogs.h"
#include "app/main_form.h"
#include "core/ui_strings.h"
#include "filelist_view/detached_file_list.h"
#include "search/search_dialog.h"
#include "settings/custom_settings.h"
#include "settings/zelk_exception.h"
#include "tabs/tab_manager.h"
#include "toolkit/message_box.h"
#include "toolkit/popup_menu.h"

namespace zelk {
namespace {

using Text = std::wstring (UIStrings::*)() const;

// One menu item; a null text is a separator.
struct Item {
    // A UIStrings member that returns the label. It is called when the popup is built.
    Text text;
    // The command's numeric value is also the menu item id.
    ListCommand command;
};
// A null text marks a separator, and make_popup never reads its command.
constexpr Item separator{nullptr, ListCommand{}};

// Order matters: attach inserts the History submenu at position 5, so adding or removing any of
// the first five entries moves it.
constexpr Item file_items[] = {
    {&UIStrings::menu_open_directory, ListCommand::open_directory},
    {&UIStrings::menu_parent_directory, ListCommand::browse_to_parent},
    {&UIStrings::menu_new_tab_from_parent_directory, ListCommand::new_tab_from_parent_directory},
    {&UIStrings::menu_new_tab_from_selection, ListCommand::new_tab_from_selection},
    {&UIStrings::menu_close_tab, ListCommand::close_tab},
    {&UIStrings::menu_search, ListCommand::search},
    {&UIStrings::menu_detach, ListCommand::detach},
    separator,
    {&UIStrings::menu_open, ListCommand::open},
    {&UIStrings::menu_run, ListCommand::run},
    {&UIStrings::menu_run_with_parameters, ListCommand::run_with_parameters},
    {&UIStrings::menu_run_in_console, ListCommand::run_in_console},
    {&UIStrings::menu_run_in_console_with_parameters, ListCommand::run_in_console_with_parameters},
    separator,
    {&UIStrings::menu_copy_to_directory, ListCommand::copy_to_directory},
    {&UIStrings::menu_move_to_directory, ListCommand::move_to_directory},
    {&UIStrings::menu_rename, ListCommand::rename},
    separator,
    {&UIStrings::menu_new_file, ListCommand::new_file},
};

// No handle to this popup is kept, so it is never refilled or matched in on_init_popup.
constexpr Item edit_items[] = {
    {&UIStrings::menu_copy, ListCommand::copy},
    {&UIStrings::menu_cut, ListCommand::cut},
    {&UIStrings::menu_paste, ListCommand::paste},
    {&UIStrings::menu_paste_copy, ListCommand::paste_copy},
    separator,
    {&UIStrings::menu_select_all, ListCommand::select_all},
    {&UIStrings::menu_select_all_files, ListCommand::select_all_files},
    separator,
    {&UIStrings::menu_delete_to_recycle_bin, ListCommand::delete_to_recycle_bin},
    {&UIStrings::menu_delete, ListCommand::delete_completely},
    separator,
    {&UIStrings::menu_properties, ListCommand::properties},
    {&UIStrings::menu_directory_properties, ListCommand::directory_properties},
    {&UIStrings::menu_new_directory, ListCommand::new_directory},
    {&UIStrings::menu_command_line, ListCommand::command_line},
};

// The saved views come first, added when the menu opens.
constexpr Item view_items[] = {
    {&UIStrings::menu_larger_icons, ListCommand::increase_icons_size},
    {&UIStrings::menu_smaller_icons, ListCommand::decrease_icons_size},
    {&UIStrings::menu_refresh, ListCommand::refresh},
    separator,
    {&UIStrings::menu_monitoring, ListCommand::monitoring},
    {&UIStrings::menu_monitoring_subdirectories, ListCommand::monitoring_subdirectories},
    separator,
    {&UIStrings::menu_next_tab, ListCommand::next_tab},
    {&UIStrings::menu_previous_tab, ListCommand::previous_tab},
};

// Appends each item with its command as its id. The shortcut text follows a tab character, which
// makes Windows line the keys up in a column. The caller owns the returned popup.
HMENU make_popup(const UIStrings& strings, std::span<const Item> items) {
    HMENU popup = ::CreatePopupMenu();
    for (const Item& item : items) {
        if (!item.text) {
            ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::wstring text = (strings.*item.text)();
        // Commands with no shortcut get only their label.
        if (const std::wstring keys = shortcut_text(item.command); !keys.empty())
            text += L"\t" + keys;
        ::AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(item.command), text.c_str());
    }
    return popup;
}

// A half-open range: end_ itself is not a command.
bool is_command(WORD id) {
    return id >= static_cast<WORD>(ListCommand::open) && id < static_cast<WORD>(ListCommand::end_);
}

// The window's commands that need no tab.
bool needs_no_tab(ListCommand command) {
    // These stay enabled, and reachable by key, with no tab open.
    return command == ListCommand::open_directory || command == ListCommand::load_settings ||
           command == ListCommand::search;
}

} // namespace

// The defaults open the real dialogs. They are plain members, so they can be replaced.
MainMenu::MainMenu(MainForm& form) : form_(form) {
    choose_settings_file = [this](HWND owner) {
        return choose_settings_file_dialog(owner, UIStrings::make_title(form_.strings().load_settings()));
    };
    choose_directory = [this](const std::optional<AbsolutePath>& initial, HWND owner) {
        const UIStrings& strings = form_.strings();
        // A new services set is built for each call. It passes "open" as the history key, so the
        // dialog's recent paths are kept under that key.
        return dialog_file_command_services(strings).pick_directory(initial, strings.open_directory(),
                                                                     strings.open(), L"open", owner);
    };
}

void MainMenu::attach() {
    const UIStrings& strings = form_.strings();
    // Only the views and history popup handles are kept, because on_init_popup recognises those
    // two by handle.
    HMENU bar = ::CreateMenu();
    view_menu_ = make_popup(strings, view_items);
    HMENU file = make_popup(strings, file_items);
    history_menu_ = ::CreatePopupMenu();
    // After "Close tab".
    ::InsertMenuW(file, 5, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(history_menu_),
                  strings.menu_history().c_str());
    HMENU settings = ::CreatePopupMenu();
    const std::wstring load = strings.load_settings() + L"...";
    ::AppendMenuW(settings, MF_STRING, static_cast<UINT_PTR>(ListCommand::load_settings), load.c_str());
    // The bar owns its popups, and the window owns the bar once it is set.
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), strings.menu_file().c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(make_popup(strings, edit_items)),
                  strings.menu_edit().c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view_menu_), strings.menu_view().c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(settings), strings.settings_menu().c_str());
    // If the window refuses the bar, DestroyMenu frees it along with every popup appended to it.
    // The kept handles are cleared so on_init_popup never matches a freed menu.
    if (!::SetMenu(form_.handle(), bar)) {
        ::DestroyMenu(bar);
        view_menu_ = history_menu_ = nullptr;
    }
}

// Rebuilt from scratch each time it opens: all items are removed, then each path gets an id
// counting up from first_history_command.
void MainMenu::fill_history(HMENU popup) {
    while (::GetMenuItemCount(popup) > 0)
        ::DeleteMenu(popup, 0, MF_BYPOSITION);
    const std::vector<AbsolutePath>& paths = form_.tab_manager().browse_history().get();
    // Paths past the id range are left out, so at most last_history_command -
    // first_history_command + 1 entries are shown.
    for (std::size_t i = 0; i < paths.size() && first_history_command + i <= last_history_command; ++i)
        ::AppendMenuW(popup, MF_STRING, first_history_command + i, ui::literal_prefix_text(paths[i].get_path()).c_str());
}

// Only the entries added last time are removed. view_items_ counts them, separator included, so
// the fixed items after them stay in place.
void MainMenu::fill_views(HMENU popup) {
    for (; view_items_ > 0; --view_items_)
        ::DeleteMenu(popup, 0, MF_BYPOSITION);
    const PresentationParametersList views = form_.settings().get_views();
    const ITabList* list = form_.tab_manager().selected_list();
    // The checked view is found by comparing ViewPtr values with the selected list's.
    const ViewPtr current = list ? list->get_presentation_parameters_ref() : nullptr;
    // With no selected list the views are shown greyed.
    const UINT enabled = list ? MF_ENABLED : MF_GRAYED;
    int position = 0;
    for (const ViewPtr& view : views.get_views()) {
        // Views beyond the id range are not listed.
        if (first_view_command + position > last_view_command)
            break;
        const UINT checked = view == current ? MF_CHECKED : MF_UNCHECKED;
        ::InsertMenuW(popup, position, MF_BYPOSITION | MF_STRING | enabled | checked,
                      first_view_command + position, ui::literal_prefix_text(view->name).c_str());
        ++position;
    }
    // A separator follows the views only when there is at least one, and it is counted in
    // view_items_. For example, three views give view_items_ = 4.
    if (position > 0)
        ::InsertMenuW(popup, position++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    view_items_ = position;
}

void MainMenu::on_init_popup(HMENU popup) {
    if (popup == view_menu_)
        fill_views(popup);
    if (popup == history_menu_)
        fill_history(popup);
    // GetMenuItemID gives -1 for a submenu entry. Such items, and any other id that fails
    // is_command, are left as they are.
    const ITabList* list = form_.tab_manager().selected_list();
    const int count = ::GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        const UINT id = ::GetMenuItemID(popup, i);
        if (id == static_cast<UINT>(-1) || !is_command(static_cast<WORD>(id)))
            continue;
        const auto command = static_cast<ListCommand>(id);
        ::EnableMenuItem(popup, id, MF_BYCOMMAND | (list || needs_no_tab(command) ? MF_ENABLED : MF_GRAYED));
        if (command == ListCommand::monitoring)
            ::CheckMenuItem(popup, id, MF_BYCOMMAND | (list && list->get_monitoring() ? MF_CHECKED : MF_UNCHECKED));
        if (command == ListCommand::monitoring_subdirectories)
            ::CheckMenuItem(popup, id,
                            MF_BYCOMMAND | (list && list->get_monitoring_subdirectories() ? MF_CHECKED : MF_UNCHECKED));
    }
}

bool MainMenu::on_command(WORD id) {
    // View and history ids are claimed even when their index no longer has an entry, because the
    // list may have changed since the popup opened.
    if (id >= first_view_command && id <= last_view_command) {
        const PresentationParametersList views = form_.settings().get_views();
        const std::size_t index = id - first_view_command;
        // The views are read again here. An index past the end does nothing.
        if (ITabList* list = form_.tab_manager().selected_list(); list && index < views.get_views().size())
            list->change_view_mode(views.get_views()[index]);
        return true;
    }
    if (id >= first_history_command && id <= last_history_command) {
        TabManager& tabs = form_.tab_manager();
        // A copy is taken, so changes create_list_tab makes to the history cannot affect the path
        // being used.
        const std::vector<AbsolutePath> paths = tabs.browse_history().get();
        if (const std::size_t index = id - first_history_command; index < paths.size())
            tabs.create_list_tab(paths[index], false, std::nullopt);
        return true;
    }
    // Ids outside every range return false and are left to the window's default handling.
    if (!is_command(id))
        return false;
    run_command(static_cast<ListCommand>(id));
    return true;
}

void MainMenu::run_command(ListCommand command) {
    TabManager& tabs = form_.tab_manager();
    switch (command) {
    case ListCommand::open_directory: on_menu_open_directory(); return;
    case ListCommand::load_settings: on_menu_load_settings(); return;
    case ListCommand::search: on_menu_search(); return;
    case ListCommand::close_tab:
        // Closing is deferred through close_tab_later. With no selected tab nothing happens.
        if (const auto index = tabs.selected())
            tabs.close_tab_later(tabs.page(*index));
        return;
    case ListCommand::detach: on_menu_detach(); return;
    // Moves the selection one tab forward; previous_tab passes -1 to move it back.
    case ListCommand::next_tab: tabs.select_next(1); return;
    case ListCommand::previous_tab: tabs.select_next(-1); return;
    default:
        // Every other command belongs to the selected list. With no list it is dropped.
        if (ITabList* list = tabs.selected_list())
            list->run_command(command);
        return;
    }
}

bool MainMenu::run_key_without_tab(WORD key, unsigned modifiers) {
    // Only shortcuts of needs_no_tab commands are taken here, so keys of list commands fall
    // through when no tab is open.
    const auto command = find_key_command(key, modifiers);
    if (!command || !needs_no_tab(*command))
        return false;
    run_command(*command);
    return true;
}

void MainMenu::on_menu_search() {
    std::optional<AbsolutePath> start;
    // The search starts in the selected list's directory, or with no start when no list is
    // selected.
    if (const ITabList* list = form_.tab_manager().selected_list())
        start = list->get_current_directory();
    show_search_dialog(form_.strings(), start, form_.tab_manager(), file_command_services(form_.strings()));
}

void MainMenu::on_menu_detach() {
    TabManager& tabs = form_.tab_manager();
    const auto index = tabs.selected();
    if (!index)
        return;
    const ITabList& list = tabs.page(*index).list();
    // The detached window gets the tab's view, presentation, directory, monitoring and fixed
    // state.
    const TabListArguments arguments{list.get_presentation_parameters_ref(), list.get_presentation_parameters(),
                                     list.get_current_directory(), list.get_monitoring(), list.is_fixed(),
                                     std::nullopt};
    std::unique_ptr<DetachedFileList> window;
    // A failure to create the window is reported as a tooltip, and the tab stays open.
    try {
        window = std::make_unique<DetachedFileList>(tabs, tabs.list_factory(), arguments, form_.strings());
    } catch (const std::exception&) {
        tabs.show_warning_tooltip(form_.strings().detach(), describe_exception(std::current_exception()));
        return;
    }
    window->show();
    // Ownership passes to the tab manager, and the original tab is closed only after the new
    // window exists.
    tabs.adopt_detached_list(std::move(window));
    tabs.close_tab_later(tabs.page(*index));
}

void MainMenu::on_menu_open_directory() {
    TabManager& tabs = form_.tab_manager();
    std::optional<AbsolutePath> initial;
    if (const ITabList* list = tabs.selected_list())
        initial = list->get_current_directory();
    // The chooser starts at the selected list's directory when there is one.
    const std::optional<AbsolutePath> chosen = choose_directory(initial, form_.handle());
    if (!chosen)
        return;
    // A false result means no tab was made, and it is reported as a missing path.
    if (!tabs.create_list_tab_from_path(*chosen))
        tabs.show_warning_tooltip(form_.strings().open_directory(),
                                  chosen->get_path() + L"\n" + form_.strings().path_does_not_exist());
}

void MainMenu::on_menu_load_settings() {
    const UIStrings& strings = form_.strings();
    TabManager& tabs = form_.tab_manager();
    // The question is asked only while tabs are open, because loading closes them all.
    if (tabs.count() > 0 &&
        !ui::ask_yes_no(form_.handle(), strings.load_settings(), strings.close_all_tabs_question()))
        return;
    const std::optional<std::wstring> chosen = choose_settings_file(form_.handle());
    if (!chosen)
        return;
    // The chosen text is checked before an AbsolutePath is built from it.
    if (!AbsolutePath::is_valid(*chosen)) {
        tabs.show_warning_tooltip(strings.load_settings(), strings.invalid_file_name());
        return;
    }
    const AbsolutePath file(*chosen);
    try {
        form_.load_all_settings(file);
    } catch (...) {
        tabs.show_warning_tooltip(strings.load_settings(),
                                  CustomSettings::load_failure_text(file.get_path(), std::current_exception()));
        return;
    }
    // The new settings' startup directories open only after a successful load.
    form_.open_startup_directories();
    tabs.show_info_tooltip(strings.load_settings(), file.get_path());
}

std::optional<std::wstring> choose_settings_file_dialog(HWND owner, const std::wstring& title) {
    // A 32768-character buffer gives the dialog room for long paths. nMaxFile is its size in
    // characters.
    std::wstring buffer(32768, L'\0');
    // Each filter is a description and a pattern, each ended by a null. The literal's own
    // terminator supplies the final second null.
    static constexpr wchar_t filter[] = L"Zelk settings (*.zlks)\0*.zlks\0All files (*.*)\0*.*\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = L"zlks";
    // The file and its directory must exist, and the read-only box is hidden.
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    // Cancel and a dialog error both give nullopt.
    if (!::GetOpenFileNameW(&dialog))
        return std::nullopt;
    // Cuts the buffer at the first null, leaving just the chosen path.
    buffer.resize(buffer.find(L'\0'));
    return buffer;
}

} // namespace zelk
