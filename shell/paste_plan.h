#pragma once

// What a copy or move into a directory does with each source, decided before the
// shell runs: the shell under Wine replaces on a move without asking and ignores
// renaming on collision. Any thread; ask_replace runs on the calling one.

#include <cstdint>
#include <vector>

#include "core/absolute_path.h"
#include "core/file_name.h"
#include "shell/paste_reply.h"

namespace zelk {

// One source and the full path it goes to.
struct PasteItem {
    AbsolutePath source;
    AbsolutePath target;
    // The user agreed to replace what was at the target.
    bool replace = false;
};

struct PastePlan {
    std::vector<PasteItem> items;
    // Some item goes to a name other than its own.
    bool renamed = false;
    // The user agreed to replace an existing target (a move's question is answered).
    bool replace_agreed = false;
};

// The free name a "Paste copy" gives `name` in `directory`: "name - Copy.ext", then
// "name - Copy (2).ext" and on; a directory keeps its whole name before " - Copy".
// A name in `taken` counts as used too.
FileName free_copy_name(const AbsolutePath& directory, const FileName& name, bool is_directory,
                        const std::vector<AbsolutePath>& taken);

// The plan of copying (effect 1) or moving (effect 2) `sources` into `directory`:
// - a directory into itself or one of its subdirectories, or a file onto itself
//   (a plain copy, or any move, into its own directory), refuses the whole paste with
//   FileOperationFailure before anything is asked;
// - with renaming on collision, a taken name gets free_copy_name (a copy into the
//   source's own directory too);
// - without it, a move onto a taken name asks `ask_replace` (no question: skip); a
//   skipped item stays out, a cancel gives an empty plan. A copy keeps the shell's
//   own question.
// Preconditions: no source is a root (a root's entries have no names to plan).
PastePlan plan_paste(const AbsolutePath& directory, const std::vector<AbsolutePath>& sources, std::uint8_t effect,
                     bool rename_on_collision, const decltype(PasteReply::ask_replace)& ask_replace);

// The sources of the items the operation did not finish: a copy's target missing, a
// move's source still there or its target missing.
std::vector<AbsolutePath> unfinished_items(const std::vector<PasteItem>& items, std::uint8_t effect);

} // namespace zelk
