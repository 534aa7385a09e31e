#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// The user's file groups: extensions whose files sort before (top groups) or after
// (bottom groups) all others. A plain value, copied as a whole between threads.
class PriorityGroups {
public:
    enum class Placement { top, bottom };

    struct Group {
        Placement placement = Placement::top;
        // Without the dot, as the user typed them.
        std::vector<std::wstring> extensions;

        bool operator==(const Group&) const = default;
    };

    PriorityGroups() = default;

    // Appends a group after those of its placement. An extension already named by an
    // earlier group takes this group's priority: the group added last decides.
    void add_group(Placement placement, std::vector<std::wstring> extensions);

    // In the order they were added.
    const std::vector<Group>& get_groups() const noexcept { return groups_; }

    // 2147483647 - i for the i-th top group, -1 - i for the i-th bottom group (both
    // counted from 0), 0 for an extension in no group. Case-insensitive; no dot.
    std::int32_t get_priority(std::wstring_view extension) const;

    bool operator==(const PriorityGroups& other) const { return groups_ == other.groups_; }

private:
    std::vector<Group> groups_;
    int top_count_ = 0;
    int bottom_count_ = 0;
    // Lower-cased extension to priority.
    std::map<std::wstring, std::int32_t> priorities_;
};

} // namespace zelk
