#include "core/string_helper.h"

#include <windows.h>

#include <algorithm>

#include "core/contract.h"

namespace zelk {

std::wstring lower_string(std::wstring_view text) {
    if (text.empty())
        return {};
    std::wstring out(text.size(), L'\0');
    // Lower-casing never changes the length of UTF-16 text under LCMAP_LOWERCASE.
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                                  out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
    if (n <= 0)
        return std::wstring(text);
    out.resize(static_cast<size_t>(n));
    return out;
}

bool lowercase_equal(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && lower_string(a) == lower_string(b);
}

bool lowercase_less(std::wstring_view a, std::wstring_view b) {
    return lower_string(a) < lower_string(b);
}

std::wstring quote(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size() + 2);
    out += L'"';
    out += text;
    out += L'"';
    return out;
}

std::wstring pad_left(std::wstring_view text, unsigned width) {
    if (text.size() >= width)
        return std::wstring(text);
    return std::wstring(width - text.size(), L' ') + std::wstring(text);
}

std::string wstring_to_string(std::wstring_view text) {
    if (text.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, "?", nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, "?", nullptr);
    return out;
}

std::wstring zero_terminated(const std::vector<std::wstring>& strings) {
    if (!ZELK_PRECONDITION(!strings.empty()))
        return {};
    std::wstring block;
    for (const auto& s : strings) {
        block += s;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring from_utf8(std::string_view text) {
    if (text.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::wstring join_path(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'\\')
        return folder + name;
    return folder + L'\\' + name;
}

} // namespace zelk
