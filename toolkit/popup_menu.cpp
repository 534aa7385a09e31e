/*
 * Builds and shows popup menus. track_popup_menu hooks an optional message filter onto the owner
 * window while the menu is shown, and asks the replaceable tracker or TrackPopupMenuEx for the
 * chosen command. PopupMenu turns its freshly built MenuItem tree into a menu whose command
 * numbers index a flat list of the items, then runs the chosen item's command.
 */
#include "toolkit/popup_menu.h"

#include <commctrl.h>

#include <utility>

#include "core/replaceable_handler.h"

namespace zelk::ui {

namespace {

ReplaceableHandler<MenuTracker>& tracker() {
    static ReplaceableHandler<MenuTracker> handler;
    return handler;
}

LRESULT CALLBACK filter_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                             DWORD_PTR data) noexcept {
    // The filter lives in the caller of track_popup_menu; FilterScope removes the subclass before
    // that call returns, so the pointer stays valid.
    const auto& filter = *reinterpret_cast<const MenuMessageFilter*>(data);
    try {
        if (const auto answer = filter(message, wparam, lparam))
            return *answer;
    } catch (...) {
        // A menu handler's failure must not leave the window procedure.
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
}

constexpr UINT_PTR filter_id = 0x4D454E55; // "MENU"

// The filter hooked to the owner for the scope.
class FilterScope {
public:
    FilterScope(HWND owner, const MenuMessageFilter& filter)
        : owner_(owner), hooked_(filter && ::SetWindowSubclass(owner, filter_proc, filter_id,
                                                                reinterpret_cast<DWORD_PTR>(&filter))) {}
    ~FilterScope() {
        if (hooked_)
            ::RemoveWindowSubclass(owner_, filter_proc, filter_id);
    }
    FilterScope(const FilterScope&) = delete;
    FilterScope& operator=(const FilterScope&) = delete;

private:
    HWND owner_;
    bool hooked_;
};

void append_items(HMENU menu, const std::vector<MenuItem>& items, std::vector<const MenuItem*>& commands) {
    for (const MenuItem& item : items) {
        // A separator is tested first, so an item with empty text is a separator even when it has
        // a submenu.
        if (item.text.empty()) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED) | (item.checked ? MF_CHECKED : 0);
        if (!item.submenu.empty()) {
            HMENU submenu = ::CreatePopupMenu();
            append_items(submenu, item.submenu, commands);
            // The parent owns the submenu from here on.
            ::AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), item.text.c_str());
            continue;
        }
        commands.push_back(&item);
        ::AppendMenuW(menu, flags, commands.size(), item.text.c_str());
    }
}

} // namespace

std::wstring literal_prefix_text(const std::wstring& text) {
    std::wstring shown;
    shown.reserve(text.size());
    for (wchar_t c : text) {
        shown += c;
        if (c == L'&')
            shown += L'&';
    }
    return shown;
}

UINT track_popup_menu(HMENU menu, HWND owner, POINT screen, const MenuMessageFilter& filter) {
    // The scope also covers a replaced tracker, so a test's tracker runs with the filter hooked.
    const FilterScope scope(owner, filter);
    if (const auto replaced = tracker().get())
        return replaced(menu, owner, screen);
    return static_cast<UINT>(::TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN,
                                                screen.x, screen.y, owner, nullptr));
}

MenuTracker replace_menu_tracker(MenuTracker replacement) {
    return tracker().replace(std::move(replacement));
}

void PopupMenu::show(HWND owner, POINT screen) {
    // std::exchange clears the block as it is read, so only one opening is cancelled.
    if (std::exchange(blocked_, false) || !items)
        return;
    const std::vector<MenuItem> built = items();
    const UniqueMenu menu(::CreatePopupMenu());
    if (!menu)
        return;
    std::vector<const MenuItem*> commands;
    // commands points into built, which lives until after the chosen command has run.
    append_items(menu.get(), built, commands);
    const UINT chosen = track_popup_menu(menu.get(), owner, screen);
    if (chosen >= 1 && chosen <= commands.size() && commands[chosen - 1]->command)
        commands[chosen - 1]->command();
}

} // namespace zelk::ui
