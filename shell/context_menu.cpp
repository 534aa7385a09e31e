/*
 * Builds the shell's context menu for files through their parent folder's GetUIObjectOf, requiring
 * IContextMenu3, and runs its commands by verb, by number, as the default item, or from a popup
 * the user picks from. Menus are filled with ids starting at first_command, so a chosen id minus
 * first_command is the offset that InvokeCommand and GetCommandString expect. Verbs run without a
 * menu go through a replaceable runner so that tests can swap the shell out, while run_shell_verb
 * always uses the shell. The paste variant runs on a COM task thread and reports or swallows a
 * ShellException there.
 */
#include "shell/context_menu.h"

#include <shellapi.h>

#include <utility>

#include "core/com_ptr.h"
#include "core/contract.h"
#include "core/replaceable_handler.h"
#include "core/shell_exception.h"
#include "shell/com_task.h"
#include "shell/shell_id_list.h"
#include "toolkit/popup_menu.h"

namespace zelk {

namespace {

// The shell's answer when the user turned a question down.
constexpr HRESULT cancelled_by_user = static_cast<HRESULT>(0x800704C7);
// 0 lies below the range, so DoExplorerMenu treats any result under 1 as nothing chosen.
constexpr UINT first_command = 1;
constexpr UINT last_command = 0x7FFF;

void invoke(IContextMenu* menu, LPCSTR verb) {
    if (!ZELK_PRECONDITION(menu != nullptr))
        return;
    // Zero-filled, so every field not set here (owner window, directory, parameters) is left
    // absent.
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.lpVerb = verb;
    info.nShow = SW_SHOWNORMAL;
    const HRESULT result = menu->InvokeCommand(&info);
    // A question the user turned down counts as success and returns normally.
    if (FAILED(result) && result != cancelled_by_user)
        throw ShellException(ShellException::invoke_command_failed);
}

// A popup menu filled by the handler with commands 1 to 0x7FFF.
ui::UniqueMenu filled_menu(IContextMenu3& menu) {
    ui::UniqueMenu popup(::CreatePopupMenu());
    if (!popup)
        throw ShellException(ShellException::create_popup_menu_failed);
    UINT flags = CMF_NORMAL;
    // The high bit of GetKeyState means Shift is down right now, which asks the handler for its
    // extended verbs as well.
    if (::GetKeyState(VK_SHIFT) & 0x8000)
        flags |= CMF_EXTENDEDVERBS;
    // Index 0 inserts the handler's items at the top of the still empty popup.
    if (FAILED(menu.QueryContextMenu(popup.get(), 0, first_command, last_command, flags)))
        throw ShellException(ShellException::query_context_menu_failed);
    return popup;
}

// The messages through which a handler fills its submenus ("Send to", "Open with")
// and draws its own items. Draw and measure requests of controls (not 0) stay with
// the window.
ui::MenuMessageFilter forward_menu_messages(IContextMenu3& menu) {
    // The lambda holds a reference to the menu, so it must not outlive the menu object;
    // DoExplorerMenu uses it only during track_popup_menu.
    return [&menu](UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
        switch (message) {
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
            // For these messages wParam 0 marks a menu item, while a nonzero value is a control's
            // id, which the window handles itself.
            if (wparam != 0)
                return std::nullopt;
            [[fallthrough]];
        case WM_INITMENUPOPUP:
        case WM_MENUCHAR: {
            LRESULT result = 0;
            if (SUCCEEDED(menu.HandleMenuMsg2(message, wparam, lparam, &result)))
                return message == WM_INITMENUPOPUP ? 0 : result;
            return std::nullopt;
        }
        default:
            return std::nullopt;
        }
    };
}

void run_verb(const std::vector<AbsolutePath>& items, const std::string& verb) {
    // Goes through get_context_menu, so the items must be files of one directory or one root
    // alone, as that function requires.
    const SharedContextMenu menu = get_context_menu(items);
    invoke_context_menu_command(menu.get(), verb.c_str());
}

ReplaceableHandler<ContextMenuVerbRunner>& verb_runner() {
    static ReplaceableHandler<ContextMenuVerbRunner> handler;
    return handler;
}

void run(const std::vector<AbsolutePath>& items, const std::string& verb) {
    // An installed replacement takes every verb that passes through run; an empty one counts as
    // none, and the shell's own verb runs.
    if (const auto replaced = verb_runner().get())
        replaced(items, verb);
    else
        run_verb(items, verb);
}

} // namespace

SharedContextMenu get_context_menu(const std::vector<AbsolutePath>& files) {
    if (!ZELK_PRECONDITION(!files.empty()))
        throw ShellException(ShellException::get_ui_object_failed);
    // files_to_shell_objects gives the common parent folder and one child ID list per file; the
    // pointers in children stay valid while objects lives, which spans the GetUIObjectOf call.
    const FileObjects objects = files_to_shell_objects(files);
    std::vector<LPCITEMIDLIST> children;
    for (const ItemIdList& file : objects.files)
        children.push_back(file.get());
    ComPtr<IContextMenu> menu;
    // No owner window is passed, and a success that yields a null menu is treated as a failure.
    if (FAILED(objects.folder->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()), children.data(),
                                             IID_IContextMenu, nullptr, menu.put_void())) ||
        !menu)
        throw ShellException(ShellException::get_ui_object_failed);
    auto third = menu.query<IContextMenu3>();
    if (!third)
        throw ShellException(ShellException::no_context_menu3);
    // The reference obtained by query moves into the shared_ptr, so the menu is released only
    // through com_deleter.
    return SharedContextMenu(third.detach(), [](IContextMenu3* object) { com_deleter(object); });
}

void invoke_context_menu_command(IContextMenu* menu, const char* verb) {
    invoke(menu, verb);
}

void invoke_context_menu_command(IContextMenu* menu, unsigned command) {
    // MAKEINTRESOURCEA puts the offset in the low word of the verb pointer, which InvokeCommand
    // reads as a command number rather than a string.
    invoke(menu, MAKEINTRESOURCEA(command));
}

void RunDefaultExplorerMenuItem(const SharedContextMenu& menu) {
    if (!ZELK_PRECONDITION(menu != nullptr))
        return;
    const ui::UniqueMenu popup = filled_menu(*menu);
    // With byPos FALSE the item's id comes back, or -1 when the menu has no default; ids below 1
    // are not the handler's.
    const UINT item = ::GetMenuDefaultItem(popup.get(), FALSE, 0);
    if (item == static_cast<UINT>(-1) || item < first_command)
        throw ShellException(ShellException::no_default_menu_item);
    // The id is turned into the handler's offset: id 1 becomes command 0.
    invoke_context_menu_command(menu.get(), item - first_command);
}

void DoExplorerMenu(HWND window, const SharedContextMenu& menu, POINT client, const OwnVerbHandler& own_verb) {
    if (!ZELK_PRECONDITION(window != nullptr) || !ZELK_PRECONDITION(menu != nullptr))
        return;
    const ui::UniqueMenu popup = filled_menu(*menu);
    // The popup is placed in screen coordinates, so the client point is converted first.
    POINT screen = client;
    ::ClientToScreen(window, &screen);
    const UINT chosen = ui::track_popup_menu(popup.get(), window, screen, forward_menu_messages(*menu));
    // 0, meaning the menu was dismissed with nothing chosen, ends here without running anything.
    if (chosen < first_command)
        return;
    if (own_verb) {
        // A verb that cannot be read into these 64 characters makes GetCommandString fail, and the
        // handler's own command then runs.
        wchar_t verb[64]{};
        if (SUCCEEDED(menu->GetCommandString(chosen - first_command, GCS_VERBW, nullptr, reinterpret_cast<char*>(verb),
                                             static_cast<UINT>(std::size(verb)))) &&
            own_verb(verb))
            return;
    }
    invoke_context_menu_command(menu.get(), chosen - first_command);
}

std::wstring get_display_name(const AbsolutePath& path) {
    const std::wstring text = path.get_path();
    // Paths longer than MAX_PATH are refused before reaching SHGetFileInfoW.
    if (text.size() > MAX_PATH)
        throw ShellException(ShellException::get_display_name_failed);
    SHFILEINFOW info{};
    // With SHGFI_DISPLAYNAME a zero return means the shell gave no name.
    if (!::SHGetFileInfoW(text.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME))
        throw ShellException(ShellException::get_display_name_failed);
    return info.szDisplayName;
}

AbsolutePath get_new_shortcut_name(const AbsolutePath& target, const AbsolutePath& directory) {
    wchar_t name[MAX_PATH]{};
    BOOL must_copy = FALSE;
    // The shell writes at most MAX_PATH characters into name; must_copy is returned but not used
    // here.
    if (!::SHGetNewLinkInfoW(target.get_path().c_str(), directory.get_path().c_str(), name, &must_copy, 0))
        throw ShellException(ShellException::shortcut_name_failed);
    if (!AbsolutePath::is_valid(name))
        throw ShellException(ShellException::shortcut_name_failed);
    AbsolutePath result(name);
    // The result must be a file directly inside directory, so a root or a name in another folder
    // is refused.
    if (result.is_root() || result.get_directory() != directory)
        throw ShellException(ShellException::shortcut_name_failed);
    return result;
}

ContextMenuVerbRunner replace_context_menu_verb_runner(ContextMenuVerbRunner replacement) {
    // Returns the runner that was installed before, so a test can put it back afterwards.
    return verb_runner().replace(std::move(replacement));
}

void run_shell_verb(const std::vector<AbsolutePath>& items, const std::string& verb) { run_verb(items, verb); }

void invoke_directory_paste(const AbsolutePath& directory) {
    // Goes through run, so a replaced runner sees the paste as well, with the directory as the
    // only item.
    run({directory}, "paste");
}

void invoke_directory_paste_no_exception(const AbsolutePath& directory) {
    try {
        invoke_directory_paste(directory);
    } catch (const ShellException&) {
    }
}

void shell_clipboard_directory_paste_threaded(const AbsolutePath& directory,
                                              std::function<void(std::exception_ptr)> on_shell_failure) {
    // directory and the callback are copied into the task, because the caller's objects may be
    // gone by the time it runs.
    run_COM_task([directory, on_shell_failure = std::move(on_shell_failure)] {
        if (!on_shell_failure) {
            invoke_directory_paste_no_exception(directory);
            return;
        }
        try {
            invoke_directory_paste(directory);
        } catch (const ShellException&) {
            // Runs on the task's thread; exceptions other than ShellException escape to
            // run_COM_task's Thread report.
            on_shell_failure(std::current_exception());
        }
    });
}

void invoke_files_properties(const std::vector<AbsolutePath>& files) {
    if (!ZELK_PRECONDITION(!files.empty()))
        return;
    run(files, "properties");
}

void open_group_of_files(const std::vector<AbsolutePath>& files) {
    if (!ZELK_PRECONDITION(!files.empty()))
        return;
    // Exceptions from get_context_menu are raised before any menu is filled and go straight to the
    // caller.
    RunDefaultExplorerMenuItem(get_context_menu(files));
}

} // namespace zelk
