#pragma once

namespace zelk {

struct FileCommandServices;

// Points the shell calls of the file commands at the shell: running a file (alone or
// in a new console), the copy or move on a thread of its own, the clipboard, delete,
// rename, properties, the context menu and the console.
void add_shell_file_commands(FileCommandServices& services);

} // namespace zelk
