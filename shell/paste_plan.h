#pragma once

// What a copy or move into a directory does with each source, decided before the
// shell runs: the shell under Wine replaces on a move without asking and ignores
// renaming on collision. Any thread; ask_replace runs on the calling one.

#include <cstdint>
#include <functional>
#include <unordered_set>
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

// The names a paste into one directory may not take: its entries and the targets
// planned so far, compared as the file system compares names.
class TakenNames {
public:
    // The entries of `directory`, read once; where it cannot be listed, each name is
    // looked up by itself.
    explicit TakenNames(const AbsolutePath& directory);
    bool contains(const FileName& name) const;
    void add(const FileName& name) { names_.insert(name); }

private:
    AbsolutePath directory_;
    bool listed_ = false;
    std::unordered_set<FileName, FileNameHash> names_;
};

// The free name a "Paste copy" gives `name` in `directory`: "name - Copy.ext", then
// "name - Copy (2).ext" and on; a directory keeps its whole name before " - Copy".
// FileOperationFailure (unreachable_names) when no such name is valid.
FileName free_copy_name(const AbsolutePath& directory, const FileName& name, bool is_directory,
                        const TakenNames& taken);

// The plan of copying (effect 1) or moving (effect 2) `sources` into `directory`:
// - a directory into itself or one of its subdirectories, or a file onto itself
//   (a plain copy, or any move, into its own directory), refuses the whole paste with
//   FileOperationFailure before anything is asked;
// - with renaming on collision, a taken name gets free_copy_name (a copy into the
//   source's own directory too);
// - without it, a move onto a taken name asks `ask_replace` (no question: skip); a
//   skipped item stays out, a cancel gives an empty plan. A copy keeps the shell's
//   own question.
// A root among the sources stands for its entries. The time grows with the sources
// and the directory's entries, not with their product. Any thread.
PastePlan plan_paste(const AbsolutePath& directory, const std::vector<AbsolutePath>& sources, std::uint8_t effect,
                     bool rename_on_collision, const decltype(PasteReply::ask_replace)& ask_replace);

// reply.ask_replace for a task thread: each question goes to the UI thread through
// reply.post and the task waits for the answer; a question dropped unasked (the window
// is gone) is a cancel. Without post, the question is asked on the calling thread.
decltype(PasteReply::ask_replace) ask_through_ui_thread(const PasteReply& reply);

// The sources of the items the operation did not finish: a copy's target missing, a
// move's source still there or its target missing.
std::vector<AbsolutePath> unfinished_items(const std::vector<PasteItem>& items, std::uint8_t effect);

} // namespace zelk
