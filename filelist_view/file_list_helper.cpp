/*
 * Free functions behind the file list's commands: opening paths as tabs, building drag data,
 * running a file, and copying or moving files to a picked directory. Each reaches the shell and
 * dialogs only through FileCommandServices callbacks. Failures become error callbacks, tooltips or
 * reply reports where a handler is given, and otherwise propagate.
 */
#include "filelist_view/file_list_helper.h"

#include "core/contract.h"
#include "core/shell_exception.h"
#include "core/ui_strings.h"
#include "filelist_view/file_list_view_host.h"
#include "filelist_view/list_failure.h"
#include "filesystem/find_file_data.h"

namespace zelk {

void create_tabs(const std::vector<AbsolutePath>& paths, const TabCreator& creator, const TabErrorHandler& on_error) {
    // If any precondition fails, the call returns without opening a tab.
    if (!ZELK_PRECONDITION(!paths.empty()) || !ZELK_PRECONDITION(creator) || !ZELK_PRECONDITION(on_error))
        return;
    for (const auto& path : paths) {
        // A root opens on itself without calling find_file_data.
        if (path.is_root()) {
            creator(path, std::nullopt);
            continue;
        }
        try {
            // For example, the file C:\a\b.txt opens a tab on C:\a with b.txt selected, while the
            // directory C:\a opens on itself.
            if (find_file_data(path).attributes.is_directory())
                creator(path, std::nullopt);
            else
                creator(path.get_directory(), path);
        } catch (const SystemError& error) {
            // Lookup failures and system errors from creator both land here, and the remaining
            // paths still get their tabs; other exception types end the loop.
            on_error(path, error);
        }
    }
}

void tab_manager_tab_creator(const std::shared_ptr<PresentationParameters>& view_ref,
                             const PresentationParameters& view, ITabCreator& host, const AbsolutePath& path,
                             const std::optional<AbsolutePath>& file_to_select) {
    host.create_tab(view_ref, view, path, false, file_to_select);
}

ComPtr<IDataObject> files_drag_data(const std::vector<AbsolutePath>& files, const FileCommandServices& services) {
    try {
        return services.files_to_data_object(transfer_move, files);
    } catch (const ShellException&) {
        // Files of more than one directory (the ".." row beside others, search hits).
        if (!services.different_files_to_data_object)
            throw;
        return services.different_files_to_data_object(transfer_move, files);
    }
}

void run_file(const AbsolutePath& path, bool in_console, bool ask_parameters, const UIStrings& strings,
              HWND owner, const FileCommandServices& services) {
    if (!ZELK_PRECONDITION(!path.is_root()))
        return;
    // Stays empty when no parameters are asked for, so the file starts without arguments.
    std::wstring parameters;
    if (ask_parameters) {
        const auto caption = in_console ? strings.run_in_console_with_parameters() : strings.run_with_parameters();
        const auto entered = services.ask_parameters(path.get_file_name(), caption, owner);
        if (!entered)
            return;
        parameters = *entered;
    }
    // The working directory is the file's own directory: C:\tools for C:\tools\x.exe.
    const auto directory = path.get_directory();
    if (in_console)
        services.execute_file_in_new_console(path, directory, parameters);
    else
        services.execute_file(path, directory, parameters);
}

std::wstring run_failure_text(const AbsolutePath& file, const SystemError& error) {
    const std::wstring path = file.get_path();
    const std::wstring reason = system_error_text(error.error_code(), path);
    // For example, a reason of "Access is denied" that lacks the path gives "C:\a.exe - Access is
    // denied."
    if (reason.find(path) != std::wstring::npos)
        return reason;
    return path + L" - " + reason + L".";
}

void run_focused_file(const std::optional<AbsolutePath>& focused, bool in_console, bool ask_parameters,
                      const UIStrings& strings, HWND owner, IShowToolTip& tooltips,
                      const FileCommandServices& services) {
    const auto title = strings.run();
    if (!focused) {
        tooltips.show_warning_tooltip(title, strings.no_files_selected());
        return;
    }
    // Right after opening C:\ the focus is on its "." row: a root is no file to run.
    if (focused->is_root()) {
        tooltips.show_warning_tooltip(title, strings.root_cannot_be_run());
        return;
    }
    // Only SystemError and ShellException become tooltips; any other exception reaches the caller.
    try {
        run_file(*focused, in_console, ask_parameters, strings, owner, services);
    } catch (const SystemError& error) {
        tooltips.show_warning_tooltip(title, run_failure_text(*focused, error));
    } catch (const ShellException&) {
        tooltips.show_warning_tooltip(title, failure_message(std::current_exception(), strings));
    }
}

bool transfer_files_to_directory(PathList files, std::uint8_t effect,
                                 const std::optional<AbsolutePath>& initial, const UIStrings& strings, HWND owner,
                                 const FileCommandServices& services, const PasteReply& reply) {
    if (!ZELK_PRECONDITION(!files.empty()) ||
        !ZELK_PRECONDITION(effect == transfer_copy || effect == transfer_move))
        return false;
    const bool copy = effect == transfer_copy;
    // The history key passed to pick_directory is "copy" for a copy and "cut" for a move.
    const auto target = services.pick_directory(initial, copy ? strings.copy_to_directory() : strings.move_to_directory(),
                                                copy ? strings.copy() : strings.move(), copy ? L"copy" : L"cut", owner);
    if (!target)
        return false;
    // When this returns false, the user has already been told why, so nothing more is shown.
    if (!services.ensure_directory_exists(*target, owner))
        return false;
    try {
        services.paste_files_threaded(*target, std::move(files), effect, false, reply);
    } catch (...) {
        if (!reply.report)
            throw;
        // With a report handler the refusal is reported and false is returned; without one, the
        // exception is rethrown.
        reply.report(std::current_exception());
        return false;
    }
    // A started move also returns false, the same as every failure.
    return copy;
}

} // namespace zelk
