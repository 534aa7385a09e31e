#pragma once

// Lives on the UI thread.

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/com_ptr.h"
#include "core/file_name.h"
#include "core/path_list.h"
#include "core/system_error.h"
#include "settings/presentation_parameters.h"
#include "shell/paste_reply.h"
#include "toolkit/data_object.h"

namespace zelk {

class ITabCreator;
class IShowToolTip;
class UIStrings;

// Opens one tab on `path` and, when given, selects the file in it.
using TabCreator = std::function<void(const AbsolutePath& path, const std::optional<AbsolutePath>& file_to_select)>;
// Reports that a path could not be opened.
using TabErrorHandler = std::function<void(const AbsolutePath& path, const SystemError& error)>;

// Transfer effects, the shell's drop effects.
inline constexpr std::uint8_t transfer_copy = 1;
inline constexpr std::uint8_t transfer_move = 2;

// Opens every path as a tab in order: a root or a directory on itself, anything else
// on its directory with it selected. A path whose entry cannot be looked up, or whose
// tab fails with a system error, goes to on_error and the loop goes on.
// Preconditions: paths not empty, both callbacks set.
void create_tabs(const std::vector<AbsolutePath>& paths, const TabCreator& creator, const TabErrorHandler& on_error);

// A tab creator once the first three are bound: a new tab (not fixed) through the host.
void tab_manager_tab_creator(const std::shared_ptr<PresentationParameters>& view_ref,
                             const PresentationParameters& view, ITabCreator& host, const AbsolutePath& path,
                             const std::optional<AbsolutePath>& file_to_select);

// The dialogs and shell calls the file commands use; tests replace them.
struct FileCommandServices {
    // The parameters dialog: the entered text, or none when cancelled.
    std::function<std::optional<std::wstring>(const FileName& file, const std::wstring& caption, HWND owner)>
        ask_parameters;
    // The quick path dialog: the chosen directory, or none when cancelled.
    std::function<std::optional<AbsolutePath>(const std::optional<AbsolutePath>& initial,
                                              const std::wstring& caption, const std::wstring& button,
                                              const std::wstring& history_key, HWND owner)>
        pick_directory;
    // True when the target is an existing directory, possibly made now with the
    // user's consent; otherwise the user was told why not.
    std::function<bool(const AbsolutePath& target, HWND owner)> ensure_directory_exists;
    // Start a file (or a console running it) in a working directory. System errors
    // reach the caller.
    std::function<void(const AbsolutePath& file, const AbsolutePath& directory, const std::wstring& parameters)>
        execute_file;
    std::function<void(const AbsolutePath& file, const AbsolutePath& directory, const std::wstring& parameters)>
        execute_file_in_new_console;
    // The shell's copy or move on a thread of its own. Raises what it refuses at once
    // (a target gone, a directory into itself); asks and reports through the reply.
    std::function<void(const AbsolutePath& target, PathList files, std::uint8_t effect, bool rename_on_collision,
                       const PasteReply& reply)>
        paste_files_threaded;

    // Drag and drop. The drag data of files of one directory (raises ShellException
    // 5, 6 or 7 for others), of files from anywhere, and the raw file-drop block a dropped object carries.
    std::function<ComPtr<IDataObject>(std::uint8_t effect, const std::vector<AbsolutePath>& files)>
        files_to_data_object;
    std::function<ComPtr<IDataObject>(std::uint8_t effect, const std::vector<AbsolutePath>& files)>
        different_files_to_data_object;
    std::function<std::shared_ptr<const ui::HeldFormat>(IDataObject* data)> file_drop_block;
    std::function<std::uint8_t(IDataObject* data)> preferred_drop_effect;
    // A drop's paste: the files of the block not in the target already, on a thread of
    // its own (paths and all); reports as paste_files_threaded.
    std::function<void(const AbsolutePath& target, std::shared_ptr<const ui::HeldFormat> block,
                       std::uint8_t effect, const PasteReply& reply)>
        paste_file_drop_threaded;
    // The new-file dialog on a directory: the file made, or none when cancelled.
    std::function<std::optional<AbsolutePath>(const AbsolutePath& directory, HWND owner)> create_new_file;
    // The selection's commands (SelectedFilesOperations). Each raises what the shell
    // raises (ShellException, SystemError); the command shows it.
    std::function<void(const std::vector<AbsolutePath>& files, std::uint8_t effect)> copy_files_to_clipboard;
    // The same for files from anywhere (search results).
    std::function<void(const std::vector<AbsolutePath>& files, std::uint8_t effect)>
        copy_different_files_to_clipboard;
    // Pastes the clipboard into the directory; questions and failures met later go
    // through the reply.
    std::function<void(const AbsolutePath& directory, bool autorename, const PasteReply& reply)>
        paste_files_from_clipboard;
    // On a thread of its own; the shell confirms, files it left without a word go to
    // the reply.
    std::function<void(PathList files, bool to_recycle_bin, const PasteReply& reply)> delete_files_threaded;
    std::function<void(const std::vector<AbsolutePath>& files)> invoke_files_properties;
    // The default command of the shell's menu on files from anywhere.
    std::function<void(const std::vector<AbsolutePath>& files)> open_group_of_files;
    // Throws why when the entry keeps its name.
    std::function<void(const AbsolutePath& from, const AbsolutePath& to)> rename_file;
    // The shell's context menu of files of one directory at a point of the window; the
    // verbs the list runs itself go to own_verb (true: done).
    std::function<void(HWND window, const std::vector<AbsolutePath>& files, POINT client,
                       const std::function<bool(const std::wstring& verb)>& own_verb)>
        show_context_menu;
    std::function<void(const AbsolutePath& directory)> open_command_line;
    // The new-directory dialog: the name entered, or none when cancelled.
    std::function<std::optional<std::wstring>(const std::wstring& caption, HWND owner)> ask_directory_name;
};

// The drag data of files (move preferred): the shell's items when they share one
// directory, else plain files from anywhere. Raises ShellException when neither can be
// made. Precondition: files_to_data_object is set.
ComPtr<IDataObject> files_drag_data(const std::vector<AbsolutePath>& files, const FileCommandServices& services);

// Runs one file in its own directory, in a console or not, after asking for its
// parameters when asked to. A cancelled dialog runs nothing; failures to start reach
// the caller. Precondition: path is not a root.
void run_file(const AbsolutePath& path, bool in_console, bool ask_parameters, const UIStrings& strings,
              HWND owner, const FileCommandServices& services);

// The warning text of a file that failed to open or run: the system's reason, which
// names the file where its text has a place for it, else "<file> - <reason>.".
std::wstring run_failure_text(const AbsolutePath& file, const SystemError& error);

// The list's run command: the focused file through run_file. A root (the "." row at
// a root, the ".." row one level below) is refused with a warning, as is no focus;
// failures to start are shown as warnings titled "Run" (run_failure_text).
void run_focused_file(const std::optional<AbsolutePath>& focused, bool in_console, bool ask_parameters,
                      const UIStrings& strings, HWND owner, IShowToolTip& tooltips,
                      const FileCommandServices& services);

// Copies (transfer_copy) or moves (transfer_move) files to a directory the user picks,
// starting from `initial`. True only when a copy was started: after a move the moved
// rows leave the list by themselves. With a report in the reply, what the paste refuses
// goes there; without one it reaches the caller. Preconditions: files not empty,
// effect 1 or 2.
bool transfer_files_to_directory(PathList files, std::uint8_t effect,
                                 const std::optional<AbsolutePath>& initial, const UIStrings& strings, HWND owner,
                                 const FileCommandServices& services, const PasteReply& reply = {});

} // namespace zelk
