/*
 * Converts between AbsolutePath values and the text that Win32 file calls need to name exactly one
 * entry. plain_form_changes_name detects components ending in a dot or blank. exact_path then
 * picks the "\\?\" form, and otherwise leaves the choice to extended_length_path. The existence
 * checks pass that text to GetFileAttributesW. path_from_exact_text goes the other way: it strips
 * a verbatim prefix, and when the rest is not a valid AbsolutePath, path_of_entry_names rebuilds
 * it name by name.
 */
#include "filesystem/exact_path.h"

#include <windows.h>

#include <algorithm>

#include "core/file_name.h"
#include "filesystem/find_file_data.h"

namespace zelk {

namespace {

constexpr std::wstring_view verbatim_prefix = L"\\\\?\\";
constexpr std::wstring_view verbatim_unc_prefix = L"\\\\?\\UNC\\";

// A path whose names hold characters Windows names forbid, as a listing gives them
// (Wine passes `:` and others of Linux names through, and `:` names work by name).
std::optional<AbsolutePath> path_of_entry_names(const std::wstring& plain) {
    // The root is either three characters valid on their own ("C:\"), or "\\server\share" followed
    // by a backslash. For "\\srv\share\x", share is 5 and root_end is 11, so the root is
    // "\\srv\share" and ++ moves past the backslash to the first name at 12; a share root with no
    // name after it gives none.
    std::size_t root_end = 0;
    if (plain.size() > 3 && AbsolutePath::is_valid(plain.substr(0, 3))) {
        root_end = 3;
    } else if (plain.starts_with(L"\\\\")) {
        const std::size_t share = plain.find(L'\\', 2);
        root_end = share == std::wstring::npos ? std::wstring::npos : plain.find(L'\\', share + 1);
        if (root_end == std::wstring::npos || !AbsolutePath::is_valid(plain.substr(0, root_end)))
            return std::nullopt;
        ++root_end;
    } else {
        return std::nullopt;
    }
    AbsolutePath path(plain.substr(0, root_end == 3 ? 3 : root_end - 1));
    // Each backslash-separated name must pass is_valid_entry_name and is appended through
    // entry_name; one name that fails makes the whole result none.
    for (std::size_t start = root_end; start < plain.size();) {
        const std::size_t end = std::min(plain.find(L'\\', start), plain.size());
        const std::wstring name = plain.substr(start, end - start);
        if (!FileName::is_valid_entry_name(name))
            return std::nullopt;
        path = path.combine(FileName::entry_name(name));
        start = end + 1;
    }
    return path;
}

} // namespace

// For "C:\foo.\bar" the dot at index 6 is followed by a backslash, so this returns true; a dot
// inside a name, as in "C:\a.b", does not end a component and gives false.
bool plain_form_changes_name(const AbsolutePath& path) {
    // Components are never "." or "..", so any dot or blank before a backslash or at
    // the end ends a name.
    const std::wstring& text = path.get_path();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool ends_component = i + 1 == text.size() || text[i + 1] == L'\\';
        if (ends_component && (text[i] == L'.' || text[i] == L' '))
            return true;
    }
    return false;
}

// A network path loses its two leading backslashes after the UNC prefix: "\\srv\share\x" becomes
// "\\?\UNC\srv\share\x".
std::wstring verbatim_path(const AbsolutePath& path) {
    const std::wstring& text = path.get_path();
    if (path.is_network_path())
        return std::wstring(verbatim_unc_prefix) + text.substr(2);
    return std::wstring(verbatim_prefix) + text;
}

// A path that extended_length_path rewrites also counts, so names too long for the plain form take
// the prefixed one.
bool needs_verbatim_form(const AbsolutePath& path) {
    return plain_form_changes_name(path) || extended_length_path(path.get_path()) != path.get_path();
}

std::wstring exact_path(const AbsolutePath& path) {
    if (plain_form_changes_name(path))
        return verbatim_path(path);
    return extended_length_path(path.get_path());
}

bool exact_entry_exists(const AbsolutePath& path) {
    return ::GetFileAttributesW(exact_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_absent_error(unsigned long error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// GetLastError is read straight after the failed lookup; any error other than file or path not
// found gives false, so the entry is not reported gone.
bool exact_entry_absent(const AbsolutePath& path) {
    return ::GetFileAttributesW(exact_path(path).c_str()) == INVALID_FILE_ATTRIBUTES && is_absent_error(::GetLastError());
}

// "\\?\UNC\srv\share" becomes "\\srv\share" and "\\?\C:\x" becomes "C:\x"; text without either
// prefix is used as it stands.
std::optional<AbsolutePath> path_from_exact_text(std::wstring_view text) {
    std::wstring plain;
    if (text.starts_with(verbatim_unc_prefix))
        plain = L"\\\\" + std::wstring(text.substr(verbatim_unc_prefix.size()));
    else if (text.starts_with(verbatim_prefix))
        plain = std::wstring(text.substr(verbatim_prefix.size()));
    else
        plain = std::wstring(text);
    if (AbsolutePath::is_valid(plain))
        return AbsolutePath(plain);
    return path_of_entry_names(plain);
}

} // namespace zelk
