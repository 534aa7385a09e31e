#pragma once

// The walk a search is held against: FindFirstFileW/FindNextFileW over a tree and nothing else;
// and the same over one directory for the benches that compare a list with it.

#include <windows.h>

#include <cstddef>
#include <string>

namespace zelk::bench {

// Calls `take` with the record of every entry of one directory but "." and "..".
template <class Take>
void for_each_entry(const std::wstring& directory, Take&& take) {
    WIN32_FIND_DATAW record;
    const HANDLE find = ::FindFirstFileW((directory + L"\\*").c_str(), &record);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (record.cFileName[0] == L'.' &&
            (record.cFileName[1] == 0 || (record.cFileName[1] == L'.' && record.cFileName[2] == 0)))
            continue;
        take(record);
    } while (::FindNextFileW(find, &record));
    ::FindClose(find);
}

// Every entry of every directory, links not followed; or of one directory alone.
inline std::size_t bare_walk(const std::wstring& directory, bool recursive = true) {
    std::size_t entries = 0;
    for_each_entry(directory, [&](const WIN32_FIND_DATAW& record) {
        ++entries;
        if (recursive && (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            entries += bare_walk(directory + L"\\" + record.cFileName);
    });
    return entries;
}

} // namespace zelk::bench
