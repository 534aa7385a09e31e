#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "core/absolute_path.h"
#include "filelist_view/list_commands.h"

namespace zelk {

class MainForm;

// The main window's menu bar (File, View, Settings) and the commands of the window
// itself. A menu item's id is its ListCommand; the shortcut it shows comes from the
// lists' key map, whose keys for the window's commands arrive here too.
class MainMenu {
public:
    // The ids of the View menu's saved views: first_view_command + index.
    static constexpr WORD first_view_command = 3000;
    static constexpr WORD last_view_command = 3999;
    // The File menu's History: first_history_command + index in the browse history.
    static constexpr WORD first_history_command = 4000;
    static constexpr WORD last_history_command = 4099;

    explicit MainMenu(MainForm& form);
    MainMenu(const MainMenu&) = delete;
    MainMenu& operator=(const MainMenu&) = delete;

    // Attaches the menu bar to the window, which owns it from then on.
    void attach();
    // A menu command; false when it is not one of this menu's.
    bool on_command(WORD id);
    // Before a menu opens: enables what applies now, checks the switches and lists
    // the saved views.
    void on_init_popup(HMENU popup);

    // Runs a command: the window's own here, the list's on the selected tab's list.
    // Without a tab a list command does nothing (its item is disabled).
    void run_command(ListCommand command);
    // A key of a command that needs no tab (the list's key map): runs it. For the
    // window while no list takes the keys.
    bool run_key_without_tab(WORD key, unsigned modifiers);

    // Asks before closing open tabs, lets the user pick a whole-settings file, loads
    // it and reopens the startup directories. Refusals and failures are shown as
    // warnings below the tabs; nothing is rebuilt after a failure.
    void on_menu_load_settings();
    // Lets the user pick a directory (or a file, opened with it selected) and opens
    // it in a new tab; a path that does not exist gives a warning.
    void on_menu_open_directory();
    // Opens a search window in the selected tab's directory (none without a tab).
    void on_menu_search();
    // Moves the selected tab's list into a window of its own (with the same view
    // and switches); the tab closes. A list that cannot be made keeps its tab and
    // gives the warning "Detach".
    void on_menu_detach();

    // Picks the whole-settings file to load; nullopt when cancelled. The default is
    // the system's open dialog; tests replace it.
    std::function<std::optional<std::wstring>(HWND owner)> choose_settings_file;
    // Picks the directory to open, starting at `initial`; nullopt when cancelled. The
    // default is the quick path dialog with its own history; tests replace it.
    std::function<std::optional<AbsolutePath>(const std::optional<AbsolutePath>& initial, HWND owner)>
        choose_directory;

private:
    void fill_views(HMENU popup);
    void fill_history(HMENU popup);

    MainForm& form_;
    HMENU view_menu_ = nullptr;
    HMENU history_menu_ = nullptr;
    int view_items_ = 0;
};

// The system's open dialog for ".zlks" files.
std::optional<std::wstring> choose_settings_file_dialog(HWND owner, const std::wstring& title);

} // namespace zelk
