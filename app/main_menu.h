#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace zelk {

class MainForm;

// The main window's menu bar: the settings menu with its load command.
class MainMenu {
public:
    static constexpr WORD load_settings_command = 1001;

    explicit MainMenu(MainForm& form);
    MainMenu(const MainMenu&) = delete;
    MainMenu& operator=(const MainMenu&) = delete;

    // Attaches the menu bar to the window, which owns it from then on.
    void attach();
    // A menu command; false when it is not one of this menu's.
    bool on_command(WORD id);

    // Asks before closing open tabs, lets the user pick a whole-settings file, loads
    // it and reopens the startup directories. Refusals and failures are shown as
    // warnings below the tabs; nothing is rebuilt after a failure.
    void on_menu_load_settings();

    // Picks the whole-settings file to load; nullopt when cancelled. The default is
    // the system's open dialog; tests replace it.
    std::function<std::optional<std::wstring>(HWND owner)> choose_settings_file;

private:
    MainForm& form_;
};

// The system's open dialog for ".zlks" files.
std::optional<std::wstring> choose_settings_file_dialog(HWND owner, const std::wstring& title);

} // namespace zelk
