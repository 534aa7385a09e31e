#pragma once

// Lives on the UI thread.

#include <memory>
#include <vector>

#include "app/main_menu.h"
#include "core/absolute_path.h"
#include "tabs/tab_list.h"
#include "toolkit/form.h"

namespace zelk {

class ColumnsManager;
class FileDropHelper;
class CustomSettings;
class GlobalHotKey;
class TabManager;
class TrayIcon;
class UIStrings;

struct FileCommandServices;

namespace ui {
class TabControl;
}

// The file commands' dialogs, and the shell calls they end in.
FileCommandServices file_command_services(const UIStrings& strings);

// The main window: the tab control with its TabManager, the main menu, the tray icon,
// the global hot key and the start state.
class MainForm final : public ui::Form {
public:
    // Opens the startup directories and then each path as a tab before it returns
    // (see TabManager::create_list_tab_from_path); keeps no reference to `paths`.
    // `settings` and `strings` must not be null (failed precondition: the window is
    // not built). The window stays hidden until show_in_start_state().
    MainForm(CustomSettings* settings, const UIStrings* strings, const ColumnsManager& columns,
             const std::vector<AbsolutePath>& paths, TabListFactory list_factory = {});
    ~MainForm() override;

    // Shows the window maximised, minimised or normal as the settings say.
    void show_in_start_state();

    TabManager& tab_manager() const { return *tab_manager_; }
    ui::TabControl& tab_control() const { return *tabs_; }
    MainMenu& main_menu() { return menu_; }
    const UIStrings& strings() const { return strings_; }
    const CustomSettings& settings() const { return settings_; }

    // Closes all tabs, then replaces every setting with the file's (throws what
    // CustomSettings::load_all_settings throws; the tabs stay closed then), then
    // applies the new general settings (hot key, tray icon).
    void load_all_settings(const AbsolutePath& file);
    void open_startup_directories();

    bool has_hot_key() const;
    bool has_tray_icon() const;

    static constexpr int hot_key_id = 1;
    static constexpr UINT tray_message = WM_APP + 1;

protected:
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    std::optional<std::string> view_picture(ViewPictureId id) const;
    void apply_general_settings();
    void release_hot_key_and_tray_icon();
    void restore_from_tray();
    void layout();

    CustomSettings& settings_;
    const UIStrings& strings_;
    std::unique_ptr<ui::TabControl> tabs_;
    std::unique_ptr<TabManager> tab_manager_;
    // Files dropped on a tab's header go into its directory.
    std::unique_ptr<FileDropHelper> tab_drops_;
    MainMenu menu_;
    std::unique_ptr<GlobalHotKey> hot_key_;
    std::unique_ptr<TrayIcon> tray_icon_;
};

} // namespace zelk
