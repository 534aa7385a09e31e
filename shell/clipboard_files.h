#pragma once

// Clipboard and drag data of files. Lives on the UI thread, which has OLE initialised.

#include <objidl.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/absolute_path.h"
#include "core/com_ptr.h"
#include "shell/paste_reply.h"
#include "toolkit/data_object.h"

namespace zelk {

// Files of one directory (or one root alone) in the order "Shell IDList Array",
// file drop, "Preferred DropEffect" (4 bytes, little-endian effect), Unicode text
// (quote_files). ShellException 5, 6 or 7 as files_to_shell_objects raises them. Files
// the shell cannot name by their plain paths (too long, or a name ending in a dot or
// blank) get no "Shell IDList Array"; such a name goes in its "\\?\" form.
// Preconditions: effect 1 or 2, files not empty; after a failed check, null.
ComPtr<IDataObject> files_to_data_object(std::uint8_t effect, const std::vector<AbsolutePath>& files);
// Files from anywhere: the same without "Shell IDList Array". Never raises for the
// places of the files.
ComPtr<IDataObject> different_files_to_data_object(std::uint8_t effect, const std::vector<AbsolutePath>& files);

// Put the matching data object on the clipboard (copy commands pass effect 1, cut
// commands 2). A refusal of the clipboard raises ShellException 10.
void copy_files_to_clipboard(const std::vector<AbsolutePath>& files, std::uint8_t effect);
void copy_different_files_to_clipboard(const std::vector<AbsolutePath>& files, std::uint8_t effect);

// Each item in double quotes, joined by single blanks; nothing inside is escaped.
// Precondition: not empty.
std::wstring quote_files(const std::vector<AbsolutePath>& files);
std::wstring quote_string_files(const std::vector<std::wstring>& files);

// The file-drop entries that are valid absolute paths (also in the "\\?\" form), in
// order; empty for a null object or no file-drop format.
std::vector<AbsolutePath> get_files_from_data_object(IDataObject* object);
// The file-drop block as it is (none without a file-drop format), held without a copy
// where the object allows: the UI thread leaves reading its thousands of paths to the
// thread that uses them.
std::shared_ptr<const ui::HeldFormat> get_file_drop_block(IDataObject* object);
// The files a drop into `target` copies or moves: those not in it already (a root
// always: it has no directory to be in).
std::vector<AbsolutePath> files_outside(std::vector<AbsolutePath> files, const AbsolutePath& target);
// files_outside of a file-drop block's files (as get_files_from_data_object reads them).
std::vector<AbsolutePath> files_dropped_into(std::span<const std::uint8_t> block, const AbsolutePath& target);
// Pastes files_dropped_into(block, target) on a thread of its own (without renaming),
// as paste_files_threaded does; nothing when none is left.
void paste_file_drop_threaded(const AbsolutePath& target, std::shared_ptr<const ui::HeldFormat> block,
                              std::uint8_t effect, const PasteReply& reply);
// The first byte of "Preferred DropEffect": 1 (copy) when its copy bit is set, else
// 2 when its move bit is, else 0 (also for a null object, no format, no bytes).
std::uint8_t get_preferred_drop_effect(IDataObject* object);

// Pastes the clipboard into `directory`: "Paste" without autorename, "Paste copy"
// with it. The clipboard's files and preferred effect (none means copy) are read once,
// here: what is cut or copied later changes nothing of this paste. Without autorename,
// files or file contents on the clipboard go to the shell's "paste" verb on a thread of
// its own; where the verb fails having done nothing (Wine has none) the program's own
// paste of the files read here follows on that thread, where it failed after pasting
// something the failure is reported. The program's own paste copies or moves the files
// as paste_files_threaded does, renaming on collision as asked.
// Raises ShellException 10 when the clipboard refuses and 11 when it holds no file drop
// (and nothing for the shell); a file drop naming no valid path is reported as 11 through
// reply.report, as is what fails later: the paths are made on the paste's thread.
void paste_files_from_clipboard(const AbsolutePath& directory, bool autorename, const PasteReply& reply);

} // namespace zelk
