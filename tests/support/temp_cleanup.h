#pragma once

#include <string>

namespace zelk::testing {

// The prefix of every test's temporary directory: "zelk-fs-<process id>-...".
inline constexpr wchar_t temp_directory_prefix[] = L"zelk-fs-";

// A directory with everything in it, read-only files and long paths too. What cannot
// be removed (a library still loaded) stays.
void remove_tree(const std::wstring& path);

// Removes the temporary directories that ended test processes left behind: those of
// death tests, crashed tests, and those holding plug-ins that stay loaded until exit.
// Every test process does this at start in the temporary folder.
void remove_temp_directories_of_ended_processes();
void remove_temp_directories_of_ended_processes(const std::wstring& folder);

} // namespace zelk::testing
