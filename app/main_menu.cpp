#include "app/main_menu.h"

#include <commdlg.h>

#include <exception>

#include "app/main_form.h"
#include "core/absolute_path.h"
#include "core/ui_strings.h"
#include "settings/custom_settings.h"
#include "settings/zelk_exception.h"
#include "tabs/tab_manager.h"
#include "toolkit/message_box.h"

namespace zelk {

MainMenu::MainMenu(MainForm& form) : form_(form) {
    choose_settings_file = [this](HWND owner) {
        return choose_settings_file_dialog(owner, UIStrings::make_title(form_.strings().load_settings()));
    };
}

void MainMenu::attach() {
    HMENU bar = ::CreateMenu();
    HMENU settings = ::CreatePopupMenu();
    const std::wstring load = form_.strings().load_settings() + L"...";
    ::AppendMenuW(settings, MF_STRING, load_settings_command, load.c_str());
    // The bar owns its popups, and the window owns the bar once it is set.
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(settings),
                  form_.strings().settings_menu().c_str());
    if (!::SetMenu(form_.handle(), bar))
        ::DestroyMenu(bar);
}

bool MainMenu::on_command(WORD id) {
    if (id != load_settings_command)
        return false;
    on_menu_load_settings();
    return true;
}

void MainMenu::on_menu_load_settings() {
    const UIStrings& strings = form_.strings();
    TabManager& tabs = form_.tab_manager();
    if (tabs.count() > 0 &&
        !ui::ask_yes_no(form_.handle(), strings.load_settings(), strings.close_all_tabs_question()))
        return;
    const std::optional<std::wstring> chosen = choose_settings_file(form_.handle());
    if (!chosen)
        return;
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
    form_.open_startup_directories();
    tabs.show_info_tooltip(strings.load_settings(), file.get_path());
}

std::optional<std::wstring> choose_settings_file_dialog(HWND owner, const std::wstring& title) {
    std::wstring buffer(32768, L'\0');
    static constexpr wchar_t filter[] = L"Zelk settings (*.zlks)\0*.zlks\0All files (*.*)\0*.*\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = L"zlks";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (!::GetOpenFileNameW(&dialog))
        return std::nullopt;
    buffer.resize(buffer.find(L'\0'));
    return buffer;
}

} // namespace zelk
