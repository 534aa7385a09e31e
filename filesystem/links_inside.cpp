#include "filesystem/links_inside.h"

#include <windows.h>

#include <string>

namespace zelk {

namespace {

// The form that reaches any length and keeps trailing dots and blanks.
std::wstring extended(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    if (path.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

bool is_link(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool is_directory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::vector<std::wstring> links_inside(const std::vector<AbsolutePath>& roots, std::size_t limit) {
    std::vector<std::wstring> links;
    // Directories still to read, as plain paths; a stack, not recursion: trees can be deep.
    std::vector<std::wstring> pending;
    for (const AbsolutePath& root : roots) {
        const DWORD attributes = ::GetFileAttributesW(extended(root.get_path()).c_str());
        if (is_directory(attributes) && !is_link(attributes))
            pending.push_back(root.get_path());
    }
    while (!pending.empty() && links.size() < limit) {
        std::wstring directory = std::move(pending.back());
        pending.pop_back();
        if (!directory.empty() && directory.back() == L'\\')
            directory.pop_back();
        WIN32_FIND_DATAW record{};
        HANDLE search = ::FindFirstFileExW(extended(directory + L"\\*").c_str(), FindExInfoBasic, &record,
                                           FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            const std::wstring name = record.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = directory + L"\\" + name;
            if (is_link(record.dwFileAttributes)) {
                links.push_back(child);
                if (links.size() >= limit)
                    break;
            } else if (is_directory(record.dwFileAttributes)) {
                pending.push_back(child);
            }
        } while (::FindNextFileW(search, &record));
        ::FindClose(search);
    }
    return links;
}

} // namespace zelk
