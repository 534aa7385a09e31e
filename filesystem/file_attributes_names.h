#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filesystem/find_file_data.h"

namespace zelk {

class UIStrings;

// The 15 attribute bits with their display names, in display order; names compare without
// regard to case.
class FileAttributesNames {
public:
    explicit FileAttributesNames(const UIStrings& strings);

    bool is_valid(std::wstring_view name) const;
    // Precondition: is_valid(name); 0 after a failed check.
    std::uint32_t attribute(std::wstring_view name) const;
    // The names of the set bits in table order, joined by ", ".
    std::wstring names_list(FileAttributes attributes) const;

    const std::vector<std::pair<std::uint32_t, std::wstring>>& pairs() const { return pairs_; }

private:
    std::vector<std::pair<std::uint32_t, std::wstring>> pairs_;
};

} // namespace zelk
