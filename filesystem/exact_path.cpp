#include "filesystem/exact_path.h"

#include <windows.h>

#include "filesystem/find_file_data.h"

namespace zelk {

namespace {

constexpr std::wstring_view verbatim_prefix = L"\\\\?\\";
constexpr std::wstring_view verbatim_unc_prefix = L"\\\\?\\UNC\\";

} // namespace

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

std::wstring verbatim_path(const AbsolutePath& path) {
    const std::wstring& text = path.get_path();
    if (path.is_network_path())
        return std::wstring(verbatim_unc_prefix) + text.substr(2);
    return std::wstring(verbatim_prefix) + text;
}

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

std::optional<AbsolutePath> path_from_exact_text(std::wstring_view text) {
    std::wstring plain;
    if (text.starts_with(verbatim_unc_prefix))
        plain = L"\\\\" + std::wstring(text.substr(verbatim_unc_prefix.size()));
    else if (text.starts_with(verbatim_prefix))
        plain = std::wstring(text.substr(verbatim_prefix.size()));
    else
        plain = std::wstring(text);
    if (!AbsolutePath::is_valid(plain))
        return std::nullopt;
    return AbsolutePath(plain);
}

} // namespace zelk
