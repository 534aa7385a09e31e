#pragma once

// Links (junctions, symbolic links, mount points) inside directory trees, and other
// entries an operation by name cannot handle. The platform's recursive delete and copy
// follow a link to a directory (emptying or copying what it points at), so a delete or
// a copy looks first. Any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "core/absolute_path.h"

namespace zelk {

// The paths of the links found below each directory of `roots` (a root that is itself a link or a file
// is not searched), at most `limit` of them; links are never followed. Entries that cannot
// be read are passed over.
std::vector<std::wstring> links_inside(const std::vector<AbsolutePath>& roots, std::size_t limit);

// What a walk of trees found that an operation by names cannot take. Under Wine a link
// to a file reads as the file and a dangling link is not listed at all: neither is seen.
struct TreeSurvey {
    // Links, roots that are links included; never followed.
    std::vector<AbsolutePath> links;
    // Listed, yet no lookup by the name reaches them: names holding characters Windows
    // names cannot hold (`"` `<` `>` `|`: error 123 even in the "\\?\" form) and special
    // files such as FIFOs (error 87).
    std::vector<AbsolutePath> unreachable;
    // Names that another entry of the same directory shares as Windows reads them: bytes
    // that are not UTF-8 both read as U+FFFD, and case twins.
    std::vector<AbsolutePath> twins;

    bool empty() const { return links.empty() && unreachable.empty() && twins.empty(); }
};

enum class SurveyDepth { roots, trees };

// Looks at `roots` and, for SurveyDepth::trees, every directory below them that is not a
// link, stopping once `limit` findings are made. A root that does not exist is passed
// over; one that cannot be looked up is unreachable, one that shares its name with
// another entry is a twin.
TreeSurvey survey_trees(const std::vector<AbsolutePath>& roots, std::size_t limit,
                        SurveyDepth depth = SurveyDepth::trees);

// True when `target` holds what a copy of `source` gives: a file of the same size and
// last write time, a directory with such a copy of each of the source's entries (links
// are not followed). A copy onto a name that existed is judged so, not by the name.
bool holds_copy_of(const AbsolutePath& source, const AbsolutePath& target);

} // namespace zelk
