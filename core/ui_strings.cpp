/*
 * Builds the UIStrings key-to-text map by parsing a UTF-8 "key=text" table, either passed in or
 * read from the executable's RCDATA resource "ui_strings". It serves lookups by key, and
 * too_many_tabs fills a number into one looked-up text.
 */
#include "core/ui_strings.h"

#include <windows.h>

#include <boost/format.hpp>

#include "core/contract.h"
#include "core/message_box.h"
#include "core/string_helper.h"

namespace zelk {

namespace {

// A missing or unloadable resource gives an empty view, which parses to an empty map, so every
// later get reports its key as missing.
std::string_view embedded_table() {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC info = ::FindResourceW(module, L"ui_strings", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!info)
        return {};
    const HGLOBAL data = ::LoadResource(module, info);
    const void* bytes = data ? ::LockResource(data) : nullptr;
    if (!bytes)
        return {};
    return std::string_view(static_cast<const char*>(bytes), ::SizeofResource(module, info));
}

} // namespace

UIStrings::UIStrings() : UIStrings(embedded_table()) {}

UIStrings::UIStrings(std::string_view table) {
    // Skips a UTF-8 byte order mark so it does not become part of the first key.
    if (table.substr(0, 3) == "\xEF\xBB\xBF")
        table.remove_prefix(3);
    while (!table.empty()) {
        const auto end = table.find('\n');
        std::string_view line = table.substr(0, end);
        // A last line without '\n' takes all of the rest. A '\r' left by CRLF endings is removed
        // next.
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const auto equals = line.find('=');
        // Only the first '=' splits the line, so "A=b=c" gives key "A" and text "b=c". A line with
        // no '=', or that starts with one, fails the check and is skipped.
        if (!ZELK_CHECK(equals != std::string_view::npos && equals > 0))
            continue;
        const bool added = texts_.emplace(from_utf8(line.substr(0, equals)), from_utf8(line.substr(equals + 1))).second;
        // A repeated key keeps its first text, because emplace never overwrites.
        ZELK_CHECK(added); // each key once
    }
}

std::wstring UIStrings::get(std::wstring_view key) const {
    const auto found = texts_.find(key);
    if (found != texts_.end())
        return found->second;
    // boost::wformat puts the key in place of %1%.
    show_error_box(make_title(L"Error"), (boost::wformat(L"Resource string \"%1%\" not found.") % key).str());
    ZELK_FAIL();
    return {};
}

std::wstring UIStrings::make_title(std::wstring_view text) {
    return L"[Zelk] " + std::wstring(text);
}

std::wstring UIStrings::too_many_tabs(int most) const {
    std::wstring text = get(L"Too many tabs");
    const std::wstring_view placeholder = L"%1%";
    // Only the first "%1%" is replaced. With most = 20 it becomes "20", and a text without the
    // placeholder comes back unchanged.
    if (const auto at = text.find(placeholder); at != std::wstring::npos)
        text.replace(at, placeholder.size(), std::to_wstring(most));
    return text;
}

} // namespace zelk
