#include "filelist_view/shell_file_commands.h"

#include "filelist_view/file_list_helper.h"
#include "shell/file_operations.h"
#include "shell/shell_helper.h"

namespace zelk {

void add_shell_file_commands(FileCommandServices& services) {
    services.execute_file = &execute_file;
    services.execute_file_in_new_console = &execute_file_in_new_console;
    services.paste_files_threaded = &paste_files_threaded;
}

} // namespace zelk
