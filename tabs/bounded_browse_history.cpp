/*
 * Keeps distinct browsed paths, most recent first, trimmed to the capacity.
 */
#include "tabs/bounded_browse_history.h"

#include <algorithm>

namespace zelk {

void BoundedBrowseHistory::add(const AbsolutePath& path) {
    if (capacity_ == 0)
        return;
    // With capacity 3, adding B to [A,B,C] gives [B,A,C].
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
    paths_.insert(paths_.begin(), path);
    if (paths_.size() > capacity_)
        paths_.erase(paths_.begin() + static_cast<std::ptrdiff_t>(capacity_), paths_.end());
}

} // namespace zelk
