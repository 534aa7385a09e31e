#pragma once

// Lives on the UI thread that owns the menu's owner window.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/unique_handle.h"

namespace zelk::ui {

using UniqueMenu = UniqueHandle<HMENU, &::DestroyMenu>;

// Every message of the owner window while a menu is shown goes here first; a value
// answers it, nullopt passes it on.
using MenuMessageFilter = std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)>;

// The text shown as it is by a menu or a tab header: every ampersand doubled, so that
// none of user data (a path, a view's name) becomes a mnemonic prefix.
std::wstring literal_prefix_text(const std::wstring& text);

// Shows the menu at a screen point for `owner`, tracking the right button, and
// returns the chosen command number, or 0 when nothing was chosen.
UINT track_popup_menu(HMENU menu, HWND owner, POINT screen, const MenuMessageFilter& filter = {});

// Chooses instead of the user; tests replace it (an empty one puts the system's
// back). Returns the one it replaced.
using MenuTracker = std::function<UINT(HMENU menu, HWND owner, POINT screen)>;
MenuTracker replace_menu_tracker(MenuTracker tracker);

// One entry of a menu of the program's own. An empty text is a separator; an item
// with a submenu opens it and has no command of its own.
struct MenuItem {
    std::wstring text;
    std::function<void()> command;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> submenu;
};

// A context menu of the program's own, built afresh each time it opens.
class PopupMenu {
public:
    // Builds the items when the menu opens.
    std::function<std::vector<MenuItem>()> items;

    // Shows the menu and runs the chosen item's command; does nothing when the
    // opening was blocked.
    void show(HWND owner, POINT screen);
    // The next opening is cancelled (another menu took the same click).
    void block_opening_once() { blocked_ = true; }

private:
    bool blocked_ = false;
};

} // namespace zelk::ui
