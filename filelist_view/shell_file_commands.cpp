/*
 * Fills a FileCommandServices with the shell's implementations, so the list's commands reach the
 * shell only through these slots. Every slot but the context menu takes a free function directly.
 * The context menu needs an adapter, because the shell menu must first be built from the files.
 * Slots not assigned here keep what the struct already held.
 */
#include "filelist_view/shell_file_commands.h"

#include "filelist_view/file_list_helper.h"
#include "shell/clipboard_files.h"
#include "shell/context_menu.h"
#include "shell/file_operations.h"
#include "shell/shell_helper.h"

namespace zelk {

void add_shell_file_commands(FileCommandServices& services) {
    services.execute_file = &execute_file;
    services.execute_file_in_new_console = &execute_file_in_new_console;
    services.paste_files_threaded = &paste_files_threaded;
    services.copy_files_to_clipboard = &copy_files_to_clipboard;
    services.copy_different_files_to_clipboard = &copy_different_files_to_clipboard;
    services.paste_files_from_clipboard = &paste_files_from_clipboard;
    services.delete_files_threaded = &delete_files_threaded;
    services.invoke_files_properties = &invoke_files_properties;
    services.open_group_of_files = &open_group_of_files;
    services.rename_file = &rename_file_or_throw;
    // The adapter builds the shell's context menu for the files and shows it at the client point,
    // handing own_verb on to DoExplorerMenu unchanged.
    services.show_context_menu = [](HWND window, const std::vector<AbsolutePath>& files, POINT client,
                                    const std::function<bool(const std::wstring&)>& own_verb) {
        DoExplorerMenu(window, get_context_menu(files), client, own_verb);
    };
    services.open_command_line = &open_command_line;
    services.files_to_data_object = &files_to_data_object;
    services.different_files_to_data_object = &different_files_to_data_object;
    services.file_drop_block = &get_file_drop_block;
    services.paste_file_drop_threaded = &paste_file_drop_threaded;
    services.preferred_drop_effect = &get_preferred_drop_effect;
}

} // namespace zelk
