#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "toolkit/win32_list_view.h"

namespace zelk {

class UIStrings;

// The list control with the shell's context menu for the selected files. A right click on
// a selected row shows the shell's menu for the selection when the files share one
// directory; files of several directories, a click on the background and the menu key
// raise on_own_menu instead, for the owner's own commands on the whole selection.
class FileContextMenuListView {
public:
    using SelectionProvider = std::function<std::vector<AbsolutePath>()>;
    // Shows the shell's menu for files of one directory at a point of the window's client
    // area; the verbs the owner runs itself go to own_verb (true: done).
    using ShellMenu = std::function<void(HWND window, const std::vector<AbsolutePath>& files, POINT client,
                                         const std::function<bool(const std::wstring& verb)>& own_verb)>;

    FileContextMenuListView(const ui::Window& parent, const UIStrings& strings, SelectionProvider selected_files,
                            ShellMenu shell_menu);
    ~FileContextMenuListView();
    FileContextMenuListView(const FileContextMenuListView&) = delete;
    FileContextMenuListView& operator=(const FileContextMenuListView&) = delete;

    ui::ListView& list() { return list_; }
    const ui::ListView& list() const { return list_; }

    std::function<bool(const std::wstring& verb)> own_verb;
    // At a point of the list's client area, or where the keyboard asked (nullopt).
    std::function<void(std::optional<POINT> client)> on_own_menu;
    // The shell could not make or run its menu: a title and a text to show.
    std::function<void(const std::wstring& title, const std::wstring& text)> on_warning;

private:
    void on_context_menu(std::optional<POINT> client);
    void own_menu(std::optional<POINT> client);

    const UIStrings& strings_;
    SelectionProvider selected_files_;
    ShellMenu shell_menu_;
    ui::ListView list_;
};

} // namespace zelk
