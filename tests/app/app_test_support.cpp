/*
 * Gives the tests the Windows paths of the build's plug-in DLLs, whose locations come in as UTF-8
 * macros, and copies one of them into a folder.
 */
#include "tests/app/app_test_support.h"

#include <windows.h>

#include <algorithm>

#include "core/string_helper.h"

namespace zelk::testing {

namespace {
// Decodes the UTF-8 text and turns every forward slash into a backslash, so the result can be
// joined with backslash paths.
std::wstring windows_path(const char* unix_style) {
    std::wstring path = from_utf8(unix_style);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}
} // namespace

std::wstring example_plugin_file() { return windows_path(ZELK_EXAMPLE_PLUGIN); }
std::wstring throwing_plugin_file() { return windows_path(ZELK_THROWING_PLUGIN); }
std::wstring throwing_entry_plugin_file() { return windows_path(ZELK_THROWING_ENTRY_PLUGIN); }
std::wstring null_entry_plugin_file() { return windows_path(ZELK_NULL_ENTRY_PLUGIN); }

std::wstring copy_into(const std::wstring& file, const std::wstring& folder) {
    // The tail from the last backslash keeps that backslash, so a folder without a trailing one
    // still yields "folder\name". The file must hold a backslash, or substr throws. FALSE
    // overwrites an existing copy. The path is returned whether or not the copy succeeds.
    const std::wstring copy = folder + file.substr(file.find_last_of(L'\\'));
    ::CopyFileW(file.c_str(), copy.c_str(), FALSE);
    return copy;
}

} // namespace zelk::testing
