#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/path_list.h"
#include "filelist_view/file_list_helper.h"

namespace zelk {

class IShowToolTip;
class UIStrings;

// The list's commands on its selection, its directory and the clipboard. Failures
// and refusals are shown as warnings titled with the command's name.
class SelectedFilesOperations {
public:
    // What the commands need of their list.
    struct ListAccess {
        // Their paths made where they are used (BaseFileListView::selected_paths).
        std::function<PathList()> selected_files;
        // False, after a warning titled with its argument, when the rows no longer show
        // their directory (replaced or removed since listed).
        std::function<bool(const std::wstring& title)> rows_current;
        std::function<AbsolutePath()> current_directory;
        std::function<void(const AbsolutePath& directory)> change_directory;
        // Runs a call on the UI thread; callable from any thread, dropped once the
        // list is gone.
        std::function<void(std::function<void()>)> post;
        // The window dialogs belong to.
        std::function<HWND()> owner;
    };

    // The strings and the tooltip host must outlive the commands.
    SelectedFilesOperations(ListAccess list, IShowToolTip& tooltips, const UIStrings& strings,
                            FileCommandServices services);

    // The selection on the clipboard, to be copied or moved by a paste.
    void copy_files();
    void cut_files();
    // The clipboard into the current directory, without and with renaming on
    // collision; what fails on the paste's thread is shown here too.
    void paste_files_simple();
    void paste_files_autorename();
    // The selection through the shell on a thread of its own.
    void delete_files_to_recycle_bin();
    void delete_files_completely();
    // The shell's properties of the selection, or of the current directory.
    void view_properties();
    void view_current_directory_properties();
    // Asks for a name, makes the directory in the current one and enters it.
    void make_directory();
    // A console in the current directory.
    void open_command_line();

    // How an operation titled `title` started here asks and reports.
    PasteReply reply(const std::wstring& title) const;

private:
    // The selection, or none after the warning titled `title`.
    PathList selection(const std::wstring& title);
    void to_clipboard(std::uint8_t effect, const std::wstring& title);
    void paste(bool autorename, const std::wstring& title);
    void remove(bool to_recycle_bin, const std::wstring& title);
    void properties(const std::vector<AbsolutePath>& files);
    // Runs a command and shows what it throws as a warning titled `title`.
    void guarded(const std::wstring& title, const std::function<void()>& command);

    ListAccess list_;
    IShowToolTip& tooltips_;
    const UIStrings& strings_;
    FileCommandServices services_;
};

} // namespace zelk
