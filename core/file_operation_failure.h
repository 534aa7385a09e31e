#pragma once

#include <stdexcept>
#include <vector>

#include "core/absolute_path.h"
#include "core/string_helper.h"

namespace zelk {

// A file operation that was refused before it started, or that left files as they
// were although nothing said so. Carries the files, not a text: the command that
// started the operation words it (list_failure).
class FileOperationFailure : public std::runtime_error {
public:
    enum class Kind {
        // Refused: the target directory is gone (the shell would take its name).
        no_target_directory,
        // Refused: a directory would go into itself or one of its own subdirectories.
        into_itself,
        // Refused: a file would replace itself.
        onto_itself,
        // Found afterwards: these sources are not at their targets.
        not_copied,
        not_moved,
        // Found afterwards: these files are still there.
        not_deleted,
        // Refused: a delete for good would reach these links, and the platform's
        // recursive delete may empty what a link points at.
        holds_links,
        // Refused: a copy would follow these links (copying what they point at, or
        // again at every level for a link to a parent) or leave them out.
        copies_links,
        // Refused: no call by name reaches these entries (names holding characters
        // Windows names cannot hold, special files such as FIFOs).
        unreachable_names,
        // Refused: Windows reads these names as another entry's in the same directory
        // (bytes that are not UTF-8, case twins): it cannot tell which one is meant.
        twin_names,
    };

    FileOperationFailure(Kind kind, std::vector<AbsolutePath> files)
        : std::runtime_error(describe(kind, files)), kind_(kind), files_(std::move(files)) {}

    Kind kind() const noexcept { return kind_; }
    const std::vector<AbsolutePath>& files() const noexcept { return files_; }

private:
    // what(): an English fallback for reports that know no UIStrings.
    static std::string describe(Kind kind, const std::vector<AbsolutePath>& files) {
        static const char* const texts[] = {"No target directory", "Into itself", "Onto itself", "Not copied", "Not moved", "Not deleted",
                                              "Holds links", "Copies links", "Unreachable names", "Twin names"};
        std::string text = texts[static_cast<int>(kind)];
        for (const AbsolutePath& file : files)
            text += " " + to_utf8(file.get_path());
        return text;
    }

    Kind kind_;
    std::vector<AbsolutePath> files_;
};

} // namespace zelk
