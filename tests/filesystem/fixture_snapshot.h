#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "core/absolute_path.h"
#include "tests/filesystem/temp_directory.h"

namespace zelk::testing {

// Every entry below a directory: its path relative to the directory, and "dir" for a
// directory or the hash of a file's content. Two snapshots differ exactly where an
// entry was added, removed, renamed or changed.
using FixtureSnapshot = std::map<std::wstring, std::string>;

inline std::string content_hash(const std::string& content) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : content) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%016llx/%zu", static_cast<unsigned long long>(hash), content.size());
    return text;
}

inline void add_to_snapshot(FixtureSnapshot& snapshot, const std::wstring& root, const std::wstring& relative) {
    WIN32_FIND_DATAW record{};
    const std::wstring directory = relative.empty() ? root : root + L"\\" + relative;
    // The "\\?\" form keeps names ending in a dot or blank, and long paths.
    HANDLE search = ::FindFirstFileW((L"\\\\?\\" + directory + L"\\*").c_str(), &record);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = record.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            snapshot[path] = "dir";
            add_to_snapshot(snapshot, root, path);
        } else {
            snapshot[path] = content_hash(read_exactly(root + L"\\" + path));
        }
    } while (::FindNextFileW(search, &record));
    ::FindClose(search);
}

inline FixtureSnapshot snapshot_of(const AbsolutePath& root) {
    FixtureSnapshot snapshot;
    add_to_snapshot(snapshot, root.get_path(), {});
    return snapshot;
}

} // namespace zelk::testing
