/*
 * Makes symbolic links to directories for tests and removes them in the destructor, taking one of
 * two routes depending on whether kernel32 exports wine_get_unix_file_name. Under Wine, the link's
 * Linux name is looked up and /bin/ln or /bin/rm is started as a Linux program. No process can be
 * waited on there, so completion is found by polling the link's reparse-point attribute. Elsewhere
 * CreateSymbolicLinkW and RemoveDirectoryW are called directly. A link is recorded in links_ once
 * its creation has been started, so the destructor tries to remove it even if the later check
 * failed.
 */
#include "tests/search/directory_links.h"

#include <windows.h>

#include <optional>

#include "core/string_helper.h"
#include "core/unique_handle.h"

namespace zelk::testing {

namespace {

// Wine's Linux name of a Windows path; none outside Wine.
std::optional<std::string> unix_name(const AbsolutePath& path) {
    using UnixFileName = char* (*)(const wchar_t*);
    // The export is looked up at run time, so the same binary runs on Windows, where the lookup
    // yields null and the Windows route is taken.
    const auto convert = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        return std::nullopt;
    char* name = convert(path.get_path().c_str());
    if (!name)
        return std::nullopt;
    // The Linux name is copied out before its buffer goes back to the process heap.
    std::string result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// The quotes keep a name with blanks as one argument to ln or rm.
std::wstring quoted(const std::string& text) { return L"\"" + from_utf8(text) + L"\""; }

// Starts a Linux program: Wine runs ELF files natively, but gives no Windows process to
// wait for, so the caller waits for the program's effect.
bool start_linux(const wchar_t* program, std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return false;
    // The program is not waited on; the handles only live to the end of this function.
    const UniqueKernelHandle process_handle(process.hProcess);
    const UniqueKernelHandle thread_handle(process.hThread);
    return true;
}

bool is_link(const AbsolutePath& path) {
    const DWORD attributes = ::GetFileAttributesW(path.get_path().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Waits up to 30 s for the link to appear or go.
bool wait_for_link(const AbsolutePath& path, bool present) {
    // 3000 polls 10 ms apart give the 30 s limit.
    for (int i = 0; i < 3000; ++i) {
        if (is_link(path) == present)
            return true;
        ::Sleep(10);
    }
    return false;
}

} // namespace

bool DirectoryLinks::make(const AbsolutePath& link, const std::wstring& target) {
    if (const auto name = unix_name(link)) {
        if (!start_linux(L"Z:\\bin\\ln", L"ln -s " + quoted(to_utf8(target)) + L" " + quoted(*name)))
            return false;
        links_.push_back(link);
        return wait_for_link(link, true);
    } else {
        std::wstring windows_target = target;
        // The target arrives with "/" separators, so "../a/b" becomes "..\a\b" for the Windows
        // call.
        for (wchar_t& c : windows_target)
            if (c == L'/')
                c = L'\\';
        if (!::CreateSymbolicLinkW(link.get_path().c_str(), windows_target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
            return false;
    }
    links_.push_back(link);
    // Success is judged by the reparse-point attribute on the new path, not by the call's result
    // alone.
    return is_link(link);
}

DirectoryLinks::~DirectoryLinks() {
    for (const auto& link : links_) {
        if (const auto name = unix_name(link)) {
            if (start_linux(L"Z:\\bin\\rm", L"rm -f " + quoted(*name)))
                wait_for_link(link, false);
        } else
            ::RemoveDirectoryW(link.get_path().c_str());
    }
}

} // namespace zelk::testing
