#pragma once

#include <string>

namespace zelk {

// The running program's own file, in full. Throws SystemError when the system cannot
// name it.
std::wstring program_path();
// The folder that holds the running program, without a trailing backslash.
std::wstring program_folder();

} // namespace zelk
