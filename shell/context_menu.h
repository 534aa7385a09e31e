#pragma once

// The shell's context menus and verbs. On a thread with COM (the UI thread, or a
// task of run_COM_task); the menus shown on screen need the owner's UI thread.

#include <windows.h>
#include <shlobj.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/absolute_path.h"

namespace zelk {

// Released once, through com_deleter, by the last owner.
using SharedContextMenu = std::shared_ptr<IContextMenu3>;

// The context menu the files' parent folder gives for them (files of one directory,
// or one root alone). ShellException 5, 6 or 7 for the files as files_to_shell_objects
// raises them, 2 when the folder gives no menu, 3 when it is not a third-generation
// one. Precondition: files not empty.
SharedContextMenu get_context_menu(const std::vector<AbsolutePath>& files);

// Runs a verb ("paste", "properties") or a command number of the menu with no owner
// window and show-normal. The user cancelling (0x800704C7) is silent; any other
// failure raises ShellException 8. Precondition: menu not null.
void invoke_context_menu_command(IContextMenu* menu, const char* verb);
void invoke_context_menu_command(IContextMenu* menu, unsigned command);

// Runs the menu's default command; with Shift down the extended verbs count too.
// ShellException 0 or 1 when the menu cannot be made or filled, 9 when it has no
// default item. Precondition: menu not null.
void RunDefaultExplorerMenuItem(const SharedContextMenu& menu);

// Shows the menu at a point of the window's client area and runs what the user
// chose. The menu's own messages (submenus, drawn items) go to the handler while it
// is shown. ShellException 0 or 1 as above. Preconditions: window and menu not null.
// own_verb, when set, gets the chosen item's verb ("rename") first and returns true
// when it ran the command itself; the handler's is then not invoked.
using OwnVerbHandler = std::function<bool(const std::wstring& verb)>;
void DoExplorerMenu(HWND window, const SharedContextMenu& menu, POINT client, const OwnVerbHandler& own_verb = {});

// The shell's display name of the path. ShellException 18 for a path longer than
// 260 characters or when the shell fails.
std::wstring get_display_name(const AbsolutePath& path);

// An unused name for a new shortcut to `target` in `directory`, as the shell names
// new links. ShellException 20 when the shell fails or its name is not a valid path
// directly in the directory.
AbsolutePath get_new_shortcut_name(const AbsolutePath& target, const AbsolutePath& directory);

// The shell's verbs on files of one directory, without a menu on screen.
// Runs `verb` on the items; tests replace it (an empty one puts the shell's back).
using ContextMenuVerbRunner = std::function<void(const std::vector<AbsolutePath>& items, const std::string& verb)>;
ContextMenuVerbRunner replace_context_menu_verb_runner(ContextMenuVerbRunner runner);
// The shell's own verb, whatever runner is installed.
void run_shell_verb(const std::vector<AbsolutePath>& items, const std::string& verb);

// "paste" on the directory as an item of its parent: the shell pastes whatever the
// clipboard holds into it.
void invoke_directory_paste(const AbsolutePath& directory);
// The same with a ShellException swallowed.
void invoke_directory_paste_no_exception(const AbsolutePath& directory);
// invoke_directory_paste on a thread of its own (run_COM_task). A ShellException is
// given to `on_shell_failure` on that thread, or swallowed when there is none.
void shell_clipboard_directory_paste_threaded(const AbsolutePath& directory,
                                              std::function<void(std::exception_ptr)> on_shell_failure = {});
// The shell's properties window for the files. Precondition: not empty.
void invoke_files_properties(const std::vector<AbsolutePath>& files);
// The menu's default command on the files. Precondition: not empty.
void open_group_of_files(const std::vector<AbsolutePath>& files);

} // namespace zelk
