#pragma once

#include <string>
#include <vector>

#include "core/absolute_path.h"

namespace zelk::testing {

// Symbolic links to directories, removed again when this goes (first: the tree removal of
// the temporary directories would follow them). Under Wine, whose own CreateSymbolicLinkW
// reports success and makes nothing, they are Linux links made by the Linux `ln`, which
// Wine shows as directories with the reparse-point attribute.
class DirectoryLinks {
public:
    DirectoryLinks() = default;
    ~DirectoryLinks();
    DirectoryLinks(const DirectoryLinks&) = delete;
    DirectoryLinks& operator=(const DirectoryLinks&) = delete;

    // A link at `link` to `target`, relative to the link's directory with "/" separators.
    // False when no link could be made.
    bool make(const AbsolutePath& link, const std::wstring& target);

private:
    std::vector<AbsolutePath> links_;
};

} // namespace zelk::testing
