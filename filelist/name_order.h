#pragma once

#include <string_view>

#include "core/file_name.h"

namespace zelk {

// The same answers as lowercase_less and lowercase_equal (core/string_helper.h), without
// a system call or an allocation while both texts are ASCII: sorting a large listing
// compares names millions of times. At the first other character the rest of both texts
// goes to the system's lower-casing, which maps each unit on its own.
bool name_less(std::wstring_view a, std::wstring_view b);
bool name_equal(std::wstring_view a, std::wstring_view b);

// CompareFileName's order, faster.
struct FastCompareFileName {
    bool operator()(const FileName& a, const FileName& b) const { return name_less(a.get_name(), b.get_name()); }
};

} // namespace zelk
