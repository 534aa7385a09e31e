#pragma once

// Copy and move through the shell's file operation engine, which shows its own
// progress, conflict questions and errors. Synchronous calls need COM on their thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/absolute_path.h"

namespace zelk {

// Drop effects: what a paste does with its sources.
inline constexpr std::uint8_t drop_effect_copy = 1;
inline constexpr std::uint8_t drop_effect_move = 2;

// The shell file-operation record of a copy or move, as data.
struct ShellFileOperation {
    // The shell's function: 1 move, 2 copy.
    unsigned function = 0;
    // Texts each followed by a NUL, the whole ended by a second NUL.
    std::wstring sources;
    std::wstring target;
    // 8 (rename on collision) or 0.
    unsigned flags = 0;
};

// The record that copies (effect 1) or moves (effect 2) `sources` into `target`. A lone
// root stands for all of its entries ("d:\*.*"). Preconditions: effect 1 or 2, sources
// not empty; after a failed check the record does nothing (function 0).
ShellFileOperation paste_operation(const AbsolutePath& target, const std::vector<AbsolutePath>& sources,
                                   std::uint8_t effect, bool rename_on_collision);

// Copies or moves `sources` into `target` through the shell on the calling thread.
// True only when the shell reports success and aborted nothing: a question the user
// (or, without a display, Wine) turned down leaves the operation incomplete.
bool paste_files(const AbsolutePath& target, const std::vector<AbsolutePath>& sources, std::uint8_t effect,
                 bool rename_on_collision);

// paste_files with copies of the arguments on a thread of its own (run_COM_task);
// returns at once and reports nothing back. Preconditions as for paste_files.
void paste_files_threaded(const AbsolutePath& target, const std::vector<AbsolutePath>& sources,
                          std::uint8_t effect, bool rename_on_collision);

} // namespace zelk
