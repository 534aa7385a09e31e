#include "tests/support/temp_cleanup.h"

#include <windows.h>

#include <cwchar>

namespace zelk::testing {

namespace {

bool process_running(DWORD id) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    // A process that cannot be opened for lack of access counts as running, so its directory
    // stays; any other failure means it is gone.
    if (process == nullptr)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

std::wstring temp_folder() {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base = temp;
    // Drops GetTempPathW's trailing backslash so paths join with exactly one.
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    return base;
}

} // namespace

void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW record{};
    const std::wstring prefixed = L"\\\\?\\" + path;
    HANDLE search = ::FindFirstFileW((prefixed + L"\\*").c_str(), &record);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = record.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // A link goes, never what it points at (Wine cannot remove a Linux link:
                // it stays, and so does the tree around it).
                if (!::RemoveDirectoryW((L"\\\\?\\" + child).c_str()))
                    ::DeleteFileW((L"\\\\?\\" + child).c_str());
            } else if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // The child tree is emptied first, because RemoveDirectoryW below fails on a
                // directory that is not empty.
                remove_tree(child);
            } else {
                ::SetFileAttributesW((L"\\\\?\\" + child).c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW((L"\\\\?\\" + child).c_str());
            }
        } while (::FindNextFileW(search, &record));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(prefixed.c_str());
}

void remove_temp_directories_of_ended_processes() {
    remove_temp_directories_of_ended_processes(temp_folder());
}

void remove_temp_directories_of_ended_processes(const std::wstring& base) {
    WIN32_FIND_DATAW record{};
    HANDLE search = ::FindFirstFileW((base + L"\\" + temp_directory_prefix + L"*").c_str(), &record);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const std::size_t prefix_length = std::wcslen(temp_directory_prefix);
    do {
        if (!(record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const std::wstring name = record.cFileName;
        wchar_t* end = nullptr;
        // The digits right after the prefix must end at a hyphen: "123-x" after the prefix gives
        // 123, and no digits or another character skips the entry.
        const unsigned long id = std::wcstoul(name.c_str() + prefix_length, &end, 10);
        if (end == name.c_str() + prefix_length || *end != L'-')
            continue;
        // This process's own directory is skipped without opening it.
        if (id != ::GetCurrentProcessId() && !process_running(id))
            remove_tree(base + L"\\" + name);
    } while (::FindNextFileW(search, &record));
    ::FindClose(search);
}

} // namespace zelk::testing
