#pragma once

#include <string>

namespace zelk {

// The calling thread's stack as text, one frame a line, innermost first:
// "module+0xoffset" (mingw builds carry no symbols that DbgHelp could read).
std::string current_call_stack();
// One such frame: the module holding the address and the offset in it.
std::string code_address_text(const void* address);

} // namespace zelk
