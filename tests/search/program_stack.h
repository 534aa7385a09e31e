#pragma once

#include <functional>

namespace zelk::program_stack {

// Runs `body` on a thread whose stack is reserved as zelk.exe's threads are (the size in
// its image header), and waits for it: a parse that recursed once per level would end
// this process here just as it ends the program.
void run(const std::function<void()>& body);

// The stack reservation zelk.exe's image asks for.
unsigned long long reserve();

} // namespace zelk::program_stack
