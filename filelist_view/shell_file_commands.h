#pragma once

namespace zelk {

struct FileCommandServices;

// Points the run and transfer calls of the file commands at the shell: running a file
// (alone or in a new console) and the copy or move on a thread of its own.
void add_shell_file_commands(FileCommandServices& services);

} // namespace zelk
