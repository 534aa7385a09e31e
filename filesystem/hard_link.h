#pragma once

#include <optional>

#include "core/absolute_path.h"

namespace zelk {

class HardLink {
public:
    // The number of OTHER hard links of the entry (its link count minus 1); none when the entry
    // cannot be opened or asked.
    static std::optional<int> get_links_count(const AbsolutePath& path);
};

} // namespace zelk
