#pragma once

#include <string>

namespace zelk::ui {

// Names the calling thread for debuggers and crash dumps (SetThreadDescription).
// Returns whether the system took the name; a refused name changes nothing else.
bool set_thread_name(const std::wstring& name);

} // namespace zelk::ui
