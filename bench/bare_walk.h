#pragma once

// The walk a search is held against: FindFirstFileW/FindNextFileW over a tree and nothing else.

#include <windows.h>

#include <cstddef>
#include <string>

namespace zelk::bench {

// Every entry of every directory, links not followed; or of one directory alone.
inline std::size_t bare_walk(const std::wstring& directory, bool recursive = true) {
    std::size_t entries = 0;
    WIN32_FIND_DATAW record;
    HANDLE find = ::FindFirstFileW((directory + L"\\*").c_str(), &record);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (record.cFileName[0] == L'.' &&
            (record.cFileName[1] == 0 || (record.cFileName[1] == L'.' && record.cFileName[2] == 0)))
            continue;
        ++entries;
        if (recursive && (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            entries += bare_walk(directory + L"\\" + record.cFileName);
    } while (::FindNextFileW(find, &record));
    ::FindClose(find);
    return entries;
}

} // namespace zelk::bench
