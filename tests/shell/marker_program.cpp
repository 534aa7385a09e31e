// Stands in for a program the shell starts: writes the arguments of its command line,
// exactly as given, to "marker.txt" in its working directory (whole, through a rename).
#include <windows.h>

#include <string>

int main() {
    const wchar_t* line = ::GetCommandLineW();
    // Past the program's own name, quoted or not, and the one blank after it.
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    if (*line == L' ' || *line == L'\t')
        ++line;
    const std::wstring arguments = line;
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, arguments.c_str(), static_cast<int>(arguments.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, arguments.c_str(), static_cast<int>(arguments.size()), text.data(), size,
                          nullptr, nullptr);
    HANDLE file = ::CreateFileW(L"marker.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && ::MoveFileExW(L"marker.tmp", L"marker.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
