#pragma once

// Links (junctions, symbolic links, mount points) inside directory trees. The platform's
// recursive delete may follow a link to a directory and empty what it points at, so a
// delete looks for them first.

#include <cstddef>
#include <string>
#include <vector>

#include "core/absolute_path.h"

namespace zelk {

// The paths of the links found below each directory of `roots` (a root that is itself a link or a file
// is not searched), at most `limit` of them; links are never followed. Entries that cannot
// be read are passed over.
std::vector<std::wstring> links_inside(const std::vector<AbsolutePath>& roots, std::size_t limit);

} // namespace zelk
