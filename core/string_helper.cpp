#include "core/string_helper.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "core/contract.h"

namespace zelk {

namespace {

// Lower-cases `text` into `out` (as long as the text). Lower-casing never changes the
// length of UTF-16 text under LCMAP_LOWERCASE; a failure leaves the text as it is.
void lower_into(std::wstring_view text, wchar_t* out) {
    if (std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; })) {
        std::transform(text.begin(), text.end(), out,
                       [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; });
        return;
    }
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                                  out, static_cast<int>(text.size()), nullptr, nullptr, 0);
    if (n != static_cast<int>(text.size()))
        std::copy(text.begin(), text.end(), out);
}

} // namespace

std::wstring lower_string(std::wstring_view text) {
    std::wstring out(text.size(), L'\0');
    lower_into(text, out.data());
    return out;
}

std::wstring_view lower_string(std::wstring_view text, std::span<wchar_t> buffer, std::wstring& spill) {
    if (text.size() > buffer.size()) {
        spill = lower_string(text);
        return spill;
    }
    lower_into(text, buffer.data());
    return std::wstring_view(buffer.data(), text.size());
}

namespace {

constexpr wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// Names are compared millions of times when a large directory is sorted or indexed, and
// nearly all of them are ASCII: walk the ASCII prefix without a system call. Returns the
// position of the first other character, or npos when the walk decided (`order` < 0: a
// first, > 0: b first, 0: equal up to the shorter length). The system maps each unit on
// its own, so the rest of both texts can go to it from that position.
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

bool lowercase_equal(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    int order = 0;
    const std::size_t other = ascii_prefix(a, b, order);
    if (other != std::wstring_view::npos)
        return lower_string(a.substr(other)) == lower_string(b.substr(other));
    return order == 0;
}

bool lowercase_less(std::wstring_view a, std::wstring_view b) { return lowercase_compare(a, b) < 0; }

int lowercase_compare(std::wstring_view a, std::wstring_view b) {
    int order = 0;
    const std::size_t other = ascii_prefix(a, b, order);
    if (other != std::wstring_view::npos)
        return lower_string(a.substr(other)).compare(lower_string(b.substr(other)));
    if (order != 0)
        return order;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::size_t lowercase_hash(std::wstring_view text) {
    // FNV-1a over the lower-cased units; the system lowers each unit on its own, so the
    // part from the first non-ASCII unit can go to it whole.
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](wchar_t c) { hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull; };
    std::size_t i = 0;
    for (; i < text.size() && text[i] < 0x80; ++i)
        mix(ascii_lower(text[i]));
    if (i < text.size())
        for (const wchar_t c : lower_string(text.substr(i)))
            mix(c);
    return static_cast<std::size_t>(hash);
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
