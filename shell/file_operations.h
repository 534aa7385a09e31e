#pragma once

// Copy and move through the shell's file operation engine, which shows its own
// progress, conflict questions and errors. Synchronous calls need COM on their thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/path_list.h"
#include "core/rename_not_undone.h"
#include "shell/paste_reply.h"

namespace zelk {

// Drop effects: what a paste does with its sources.
inline constexpr std::uint8_t drop_effect_copy = 1;
inline constexpr std::uint8_t drop_effect_move = 2;

// The shell file-operation record, as data.
struct ShellFileOperation {
    // The shell's function: 1 move, 2 copy, 3 delete, 4 rename.
    unsigned function = 0;
    // Texts each followed by a NUL, the whole ended by a second NUL; no target for a
    // delete.
    std::wstring sources;
    std::wstring target;
    // 8 (rename on collision), 0x4040 (to the Recycle Bin), 1 (a target for each
    // source), 0x10 (replacing was agreed) or 0.
    unsigned flags = 0;
};

// What the shell answered: its result and whether any part was aborted (a question
// turned down).
struct ShellFileOperationOutcome {
    int result = 0;
    bool aborted = false;
};

// Runs one record through the shell on the calling thread. Tests replace it to see
// the records; an empty runner puts the shell's back. Returns the one it replaced.
using ShellFileOperationRunner = std::function<ShellFileOperationOutcome(const ShellFileOperation&)>;
ShellFileOperationRunner replace_shell_file_operation_runner(ShellFileOperationRunner runner);
// The shell itself, whatever runner is installed.
ShellFileOperationOutcome run_shell_file_operation(const ShellFileOperation& operation);

// The record that copies (effect 1) or moves (effect 2) `sources` into `target`. A lone
// root stands for all of its entries ("d:\*.*"). Preconditions: effect 1 or 2, sources
// not empty; after a failed check the record does nothing (function 0).
ShellFileOperation paste_operation(const AbsolutePath& target, const std::vector<AbsolutePath>& sources,
                                   std::uint8_t effect, bool rename_on_collision);

// Copies or moves `sources` into `target` through the shell on the calling thread.
// True only when the shell reports success and aborted nothing: a question the user
// (or, without a display, Wine) turned down leaves the operation incomplete. A move
// of entries whose plain paths name other entries is made by their exact names, never
// over an existing entry.
bool paste_files(const AbsolutePath& target, const std::vector<AbsolutePath>& sources, std::uint8_t effect,
                 bool rename_on_collision);

struct PastePlan;
// The record of a planned paste into `target`: the directory as target while every
// item keeps its name, else a target for each source.
ShellFileOperation paste_operation(const AbsolutePath& target, const PastePlan& plan, std::uint8_t effect);

// Copies or moves on a thread of its own (run_COM_task): paste_files_on_this_thread.
// Returns at once. Preconditions as for paste_files.
// The sources' paths are made on that thread.
void paste_files_threaded(const AbsolutePath& target, PathList sources, std::uint8_t effect,
                          bool rename_on_collision, const PasteReply& reply = {});
// The paste itself, on the calling task thread: a target that is no longer a directory
// is refused (the shell would copy or move the files under its name), plan_paste decides
// each item, asking through ask_through_ui_thread, and the shell or the exact calls do
// it; a move without the user's yes never replaces. Refusals and the items left
// unfinished without a question turned down go to reply.report as FileOperationFailure.
void paste_files_on_this_thread(const AbsolutePath& target, const std::vector<AbsolutePath>& sources,
                                std::uint8_t effect, bool rename_on_collision, const PasteReply& reply);

// The record that deletes the files, to the Recycle Bin (flags 0x4040: undo, and a
// warning before deleting for good what cannot go there) or for good (0: the shell
// asks first). Precondition: files not empty; after a failed check it does nothing.
ShellFileOperation delete_operation(const std::vector<AbsolutePath>& files, bool to_recycle_bin);
// The record that renames one entry.
ShellFileOperation rename_operation(const AbsolutePath& from, const AbsolutePath& to);

// Deletes through the shell on the calling thread; the shell shows its own
// confirmation and errors, its answer is not looked at. A delete for good of trees
// holding links is refused (FileOperationFailure, holds_links) before anything goes.
void delete_files(const std::vector<AbsolutePath>& files, bool to_recycle_bin);
// delete_files with a copy of the files on a thread of its own (run_COM_task); files
// still there afterwards, without a question turned down, and a refused delete through
// links go to reply.report as FileOperationFailure.
void delete_files_threaded(PathList files, bool to_recycle_bin, const PasteReply& reply = {});

// Renames on the calling thread (the UI thread for the in-place rename): through the
// shell, or by the exact names where the shell would rename another entry or none (a
// name ending in a dot or blank, a long path). True only when it was done.
bool rename_file(const AbsolutePath& from, const AbsolutePath& to);
// rename_file that says why the entry kept its name: SystemError 2 for a missing
// entry, 183 for a name taken (also by an entry spelt in the new case), 1223 for a
// question turned down, else the shell's answer. A failed rename leaves the old name;
// where even that fails, RenameNotUndone names where the entry is.
void rename_file_or_throw(const AbsolutePath& from, const AbsolutePath& to);

} // namespace zelk
