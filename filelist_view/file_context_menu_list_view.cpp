/*
 * Routes the list control's context-menu requests either to the shell's menu for the selected
 * files or to the owner's own menu. The constructor hooks the list's on_context_menu.
 * on_context_menu hit-tests the click and reads the selection, and it calls the shell menu only
 * for a click on a selected row whose files share one directory. Every other case goes through
 * own_menu to on_own_menu.
 */
#include "filelist_view/file_context_menu_list_view.h"

#include <commctrl.h>

#include <algorithm>

#include "core/ui_strings.h"
#include "filelist_view/list_failure.h"

namespace zelk {

namespace {

// The shell makes one menu only for files of one directory.
bool share_one_directory(const std::vector<AbsolutePath>& files) {
    // A single file always qualifies, even a root, because the root check below is never reached
    // for it.
    if (files.size() == 1)
        return true;
    // A root has no directory to compare, so a root among several files sends the click to the
    // owner's menu.
    if (std::any_of(files.begin(), files.end(), [](const AbsolutePath& f) { return f.is_root(); }))
        return false;
    const AbsolutePath directory = files.front().get_directory();
    return std::all_of(files.begin(), files.end(),
                       [&](const AbsolutePath& f) { return f.get_directory() == directory; });
}

} // namespace

FileContextMenuListView::FileContextMenuListView(const ui::Window& parent, const UIStrings& strings,
                                                 SelectionProvider selected_files, ShellMenu shell_menu)
    : strings_(strings),
      selected_files_(std::move(selected_files)),
      shell_menu_(std::move(shell_menu)),
      list_(parent, RECT{}) {
    list_.on_context_menu = [this](std::optional<POINT> client) { on_context_menu(client); };
}

// The list member is destroyed after this body, so its callback, which captures this, is cleared
// first.
FileContextMenuListView::~FileContextMenuListView() { list_.on_context_menu = nullptr; }

void FileContextMenuListView::on_context_menu(std::optional<POINT> client) {
    if (!client) {
        own_menu(std::nullopt);
        return;
    }
    // The right button selected the row under it before asking.
    LVHITTESTINFO hit{};
    hit.pt = *client;
    // LVM_HITTEST gives -1 when no row is under the point, such as the empty area below the last
    // row.
    const int row = static_cast<int>(::SendMessageW(list_.handle(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (row < 0 || !list_.is_selected(row) || !shell_menu_) {
        own_menu(client);
        return;
    }
    const auto files = selected_files_ ? selected_files_() : std::vector<AbsolutePath>{};
    if (files.empty() || !share_one_directory(files)) {
        own_menu(client);
        return;
    }
    try {
        shell_menu_(list_.handle(), files, *client, own_verb);
    } catch (...) {
        // Any exception is caught and turned into a warning; without on_warning the failure is
        // dropped silently.
        if (on_warning)
            on_warning(strings_.error_creating_context_menu(), failure_message(std::current_exception(), strings_));
    }
}

void FileContextMenuListView::own_menu(std::optional<POINT> client) {
    if (on_own_menu)
        on_own_menu(client);
}

} // namespace zelk
