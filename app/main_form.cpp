/*
 * Builds and runs the main window. The constructor wires the tab control, TabManager, header drop
 * helper and menu together, then opens the startup directories and the given paths. The destructor
 * tears these down in reverse order, so the child windows go before the form. on_message routes
 * window messages to layout, the menu, the hot key and the tray icon. apply_general_settings
 * creates or drops the hot key and tray icon to match the general settings. settings_ and strings_
 * are references held for the window's lifetime, and load_all_settings applies the settings again
 * after replacing them.
 */
#include "app/main_form.h"

#include "app/file_command_dialogs.h"
#include "app/hot_key.h"
#include "app/tray_icon.h"
#include "core/contract.h"
#include "core/end_process.h"
#include "core/ui_strings.h"
#include "filelist_view/file_list_tab.h"
#include "filelist_view/shell_file_commands.h"
#include "filelist_view/tab_header_drops.h"
#include "settings/custom_settings.h"
#include "tabs/tab_manager.h"
#include "toolkit/tab_control.h"

namespace zelk {

namespace {

// There is no window without these: a missing one ends the process after its report.
template <typename T>
T& required(T* object) {
    if (!ZELK_PRECONDITION(object != nullptr))
        end_process_after_failed_check();
    return *object;
}

RECT client_rect(HWND window) {
    RECT area{};
    ::GetClientRect(window, &area);
    return area;
}

} // namespace

// Combines the dialog services with the shell calls that add_shell_file_commands fills in. Each
// call builds a new set.
FileCommandServices file_command_services(const UIStrings& strings) {
    FileCommandServices services = dialog_file_command_services(strings);
    add_shell_file_commands(services);
    return services;
}

// required() runs in the initializer list, so a null settings or strings pointer is caught before
// the base Form reads the product name.
MainForm::MainForm(CustomSettings* settings, const UIStrings* strings, const ColumnsManager& columns,
                   const std::vector<AbsolutePath>& paths, TabListFactory list_factory)
    : ui::Form(required(strings).product_name(), SIZE{1000, 700}), settings_(required(settings)), strings_(required(strings)),
      menu_(*this) {
    close_on_escape = false;
    // Without a supplied factory, the tabs get FileListTab lists built from the columns, these
    // strings, the settings' list options and the full file command services.
    if (!list_factory)
        list_factory = FileListTab::factory(columns, strings_, list_settings_source(settings_),
                                            file_command_services(strings_));
    // The tab control starts out filling the current client area, and layout() keeps it sized
    // after that.
    tabs_ = std::make_unique<ui::TabControl>(*this, client_rect(handle()));
    // The default view is read through a lambda on every use, so a changed setting reaches new
    // tabs without rebuilding the manager.
    tab_manager_ = std::make_unique<TabManager>(
        *this, *tabs_, strings_, [this] { return settings_.get_views().get_default(); }, std::move(list_factory));
    tab_manager_->set_view_picture_source([this](ViewPictureId id) { return view_picture(id); });
    tab_drops_ =
        tab_header_drop_helper(*tab_manager_, *tabs_, file_drop_services(file_command_services(strings_)), strings_);
    try {
        tab_drops_->attach(tabs_->handle());
    } catch (const SystemError&) {
        // A thread without OLE (the window tested alone) takes no drops.
    }
    // Commands raised from a tab go through the menu, so keys and menu items share one dispatch.
    tab_manager_->on_command = [this](ListCommand command) { menu_.run_command(command); };
    // With no tab no list takes the keys: the window's own commands still answer theirs.
    on_preview_key = [this](const MSG& message) {
        // Only key-downs are handled here, and only while no list is selected. Returning false
        // lets the message go on as usual.
        if (message.message != WM_KEYDOWN || tab_manager_->selected_list())
            return false;
        // The high bit of GetKeyState is set while the key is down.
        const auto held = [](int key) { return (::GetKeyState(key) & 0x8000) != 0; };
        const unsigned modifiers =
            (held(VK_CONTROL) ? ctrl : 0u) | (held(VK_SHIFT) ? shift : 0u) | (held(VK_MENU) ? alt : 0u);
        return menu_.run_key_without_tab(static_cast<WORD>(message.wParam), modifiers);
    };
    menu_.attach();
    apply_general_settings();
    layout();
    // Closing closes the tabs and releases the hot key and tray icon before the window goes.
    // Returning true lets it close.
    on_closing = [this] {
        tab_manager_->close_all_tabs();
        release_hot_key_and_tray_icon();
        return true;
    };
    // Startup directories are opened first, then the paths given to the constructor.
    open_startup_directories();
    for (const AbsolutePath& path : paths) {
        // Past the most tabs the rest are refused with one warning, not one each.
        if (!tab_manager_->has_room()) {
            tab_manager_->warn_no_room();
            break;
        }
        tab_manager_->create_list_tab_from_path(path);
    }
}

MainForm::~MainForm() {
    // Both handlers capture this, so they are cleared before the members they use are destroyed.
    on_closing = nullptr;
    on_preview_key = nullptr;
    // The pages' lists are children of this window: they go first.
    tab_drops_.reset();
    tab_manager_.reset();
    tabs_.reset();
    // Also releases them when on_closing never ran. Resetting pointers that are already null does
    // nothing.
    release_hot_key_and_tray_icon();
}

void MainForm::show_in_start_state() {
    // A start state other than normal stored in the settings wins. Normal falls back to the start
    // state in the general settings.
    StartState state = settings_.get_start_state();
    if (state == StartState::normal)
        state = settings_.get_general_settings().start_state;
    // quit_on_close is set only here, so a form that is built but never shown this way does not
    // get it.
    quit_on_close = true;
    switch (state) {
    case StartState::maximized:
        ::ShowWindow(handle(), SW_SHOWMAXIMIZED);
        break;
    // Shows the window minimised without taking activation.
    case StartState::minimized:
        ::ShowWindow(handle(), SW_SHOWMINNOACTIVE);
        break;
    case StartState::normal:
        ::ShowWindow(handle(), SW_SHOWNORMAL);
        break;
    }
    ::UpdateWindow(handle());
}

void MainForm::open_startup_directories() {
    for (const AbsolutePath& directory : settings_.get_startup_directories())
        tab_manager_->create_list_tab(directory, false, std::nullopt);
}

void MainForm::load_all_settings(const AbsolutePath& file) {
    tab_manager_->close_all_tabs();
    // Recorded before loading. A hot key that was on is then dropped, and apply_general_settings
    // registers it again with the new letter if the new settings still want one.
    const bool hot_key_was_on = hot_key_ != nullptr;
    settings_.load_all_settings(file);
    // The new views' pictures replace the old ones.
    tab_manager_->set_view_picture_source([this](ViewPictureId id) { return view_picture(id); });
    if (hot_key_was_on)
        hot_key_.reset();
    apply_general_settings();
}

std::optional<std::string> MainForm::view_picture(ViewPictureId id) const {
    // A missing id gives nullopt.
    const ViewsPicturesManager pictures = settings_.get_views_pictures();
    const auto found = pictures.get_pictures().find(id);
    if (found == pictures.get_pictures().end())
        return std::nullopt;
    return found->second;
}

// A hot key the system refused counts as absent.
bool MainForm::has_hot_key() const { return hot_key_ && hot_key_->is_registered(); }

bool MainForm::has_tray_icon() const { return tray_icon_ && tray_icon_->is_added(); }

void MainForm::apply_general_settings() {
    const GeneralSettings general = settings_.get_general_settings();
    // A missing hot key or tray icon is only created, and an existing one is only dropped when it
    // is switched off. So a live hot key keeps its letter until load_all_settings resets it.
    if (!general.use_hot_key)
        hot_key_.reset();
    else if (!hot_key_)
        hot_key_ = std::make_unique<GlobalHotKey>(handle(), hot_key_id, general.hot_key_letter);
    if (!general.show_tray_icon)
        tray_icon_.reset();
    else if (!tray_icon_)
        tray_icon_ = std::make_unique<TrayIcon>(handle(), tray_message, strings_.product_name());
}

void MainForm::release_hot_key_and_tray_icon() {
    hot_key_.reset();
    tray_icon_.reset();
}

void MainForm::restore_from_tray() {
    // A minimised or hidden window is restored first. A visible, normal one is only brought to the
    // front.
    if (::IsIconic(handle()) || !::IsWindowVisible(handle()))
        ::ShowWindow(handle(), SW_RESTORE);
    ::SetForegroundWindow(handle());
}

void MainForm::layout() {
    // layout also runs from WM_SIZE, which may arrive before both members are set.
    if (!tabs_ || !tab_manager_)
        return;
    const RECT area = client_rect(handle());
    ::SetWindowPos(tabs_->handle(), nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    tab_manager_->layout();
}

std::optional<LRESULT> MainForm::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        // Minimising hides the window only when hiding is asked for and a tray icon exists to
        // bring it back.
        if (wparam == SIZE_MINIMIZED) {
            if (settings_.get_general_settings().hide_when_minimized && has_tray_icon())
                ::ShowWindow(handle(), SW_HIDE);
        } else {
            layout();
        }
        return std::nullopt;
    case WM_COMMAND:
        // Menu commands come with no control and notification code 0.
        if (lparam == 0 && HIWORD(wparam) == 0 && menu_.on_command(LOWORD(wparam)))
            return 0;
        break;
    case WM_ACTIVATE:
        // The high word is nonzero when the window is minimised, so only activation of a visible
        // window is handled here.
        if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0) {
            // The base Form goes first. If it restores a focus it had saved, its result is
            // returned.
            if (const auto restored = ui::Form::on_message(message, wparam, lparam))
                return restored;
            // Nothing had the keys yet (the first activation): the shown list takes them
            // rather than the window itself.
            if (ITabList* list = tab_manager_ ? tab_manager_->selected_list() : nullptr) {
                ::SetFocus(list->handle());
                return 0;
            }
        }
        break;
    case WM_INITMENUPOPUP:
        menu_.on_init_popup(reinterpret_cast<HMENU>(wparam));
        return 0;
    case WM_HOTKEY:
        // Only this window's own hot key id restores it. Other ids fall through to the base Form.
        if (static_cast<int>(wparam) == hot_key_id) {
            restore_from_tray();
            return 0;
        }
        break;
    case tray_message:
        // The tray icon reports the mouse message in lparam. A single or double left click
        // restores the window.
        if (lparam == WM_LBUTTONUP || lparam == WM_LBUTTONDBLCLK)
            restore_from_tray();
        return 0;
    default:
        break;
    }
    return ui::Form::on_message(message, wparam, lparam);
}

} // namespace zelk
