/*
 * Keeps the groups in the order they were added, plus a map from lower-cased extension to priority
 * that is filled as each group is added and that get_priority reads.
 */
#include "settings/priority_groups.h"

#include <limits>

#include "core/string_helper.h"

namespace zelk {

void PriorityGroups::add_group(Placement placement, std::vector<std::wstring> extensions) {
    std::int32_t priority;
    if (placement == Placement::top)
        priority = std::numeric_limits<std::int32_t>::max() - top_count_++;
    else
        priority = -1 - bottom_count_++;
    // A later group overwrites an earlier entry; the first top group gets 2147483647, the second
    // 2147483646.
    for (const auto& extension : extensions)
        priorities_[lower_string(extension)] = priority;
    groups_.push_back(Group{placement, std::move(extensions)});
}

std::int32_t PriorityGroups::get_priority(std::wstring_view extension) const {
    auto found = priorities_.find(lower_string(extension));
    return found == priorities_.end() ? 0 : found->second;
}

} // namespace zelk
