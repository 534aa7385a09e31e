#include "filelist/name_order.h"

#include <algorithm>

#include "core/string_helper.h"

namespace zelk {

namespace {

constexpr wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// Walks the ASCII prefix: the position of the first other character, or npos when the ASCII
// walk decided (`order` < 0: a first, > 0: b first, 0: equal up to the shorter length).
std::size_t ascii_prefix(std::wstring_view a, std::wstring_view b, int& order) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t ca = a[i];
        const wchar_t cb = b[i];
        if (ca >= 0x80 || cb >= 0x80)
            return i;
        const wchar_t la = ascii_lower(ca);
        const wchar_t lb = ascii_lower(cb);
        if (la != lb) {
            order = la < lb ? -1 : 1;
            return std::wstring_view::npos;
        }
    }
    order = 0;
    return std::wstring_view::npos;
}

} // namespace

bool name_less(std::wstring_view a, std::wstring_view b) {
    int order = 0;
    const std::size_t other = ascii_prefix(a, b, order);
    if (other != std::wstring_view::npos)
        return lowercase_less(a.substr(other), b.substr(other));
    if (order != 0)
        return order < 0;
    return a.size() < b.size();
}

bool name_equal(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    int order = 0;
    const std::size_t other = ascii_prefix(a, b, order);
    if (other != std::wstring_view::npos)
        return lowercase_equal(a.substr(other), b.substr(other));
    return order == 0;
}

} // namespace zelk
