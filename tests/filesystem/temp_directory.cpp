#include "tests/filesystem/temp_directory.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/string_helper.h"
#include "tests/support/temp_cleanup.h"

namespace zelk::testing {

namespace {

// The name is the prefix, the process id, the tick count and a counter, for example prefix +
// "1234-5000-0"; the process id is what cleanup of ended processes reads back, and the atomic
// counter keeps names distinct for calls within the same tick or on other threads.
AbsolutePath make_unique_directory() {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW ends with a backslash, which is dropped so the joined name has a single
    // separator.
    std::wstring base = temp;
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    for (;;) {
        const std::wstring candidate = base + L"\\" + temp_directory_prefix + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
        if (::CreateDirectoryW(candidate.c_str(), nullptr))
            return AbsolutePath(candidate);
        // On ERROR_ALREADY_EXISTS the loop tries again with the counter advanced; any other error
        // is recorded and the uncreated path is returned, ending the loop.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create a temporary directory, error " << ::GetLastError();
            return AbsolutePath(candidate);
        }
    }
}

} // namespace

TempDirectory::TempDirectory() : path_(make_unique_directory()) {}

// remove_tree runs even after the native removal, clearing whatever the shell left.
TempDirectory::~TempDirectory() {
    if (native_names_)
        run_natively("cd / && rm -rf " + unix_path_of(path_));
    remove_tree(path_.get_path());
}

// Looks up Wine's kernel32 export at run time, so outside Wine the lookup fails and is recorded;
// the returned buffer is freed from the process heap.
std::string unix_path_of(const AbsolutePath& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) {
        ADD_FAILURE() << "not under Wine";
        return {};
    }
    char* text = convert(path.get_path().c_str());
    if (text == nullptr) {
        ADD_FAILURE() << "no Unix path";
        return {};
    }
    std::string result = text;
    ::HeapFree(::GetProcessHeap(), 0, text);
    return result;
}

void TempDirectory::run_natively(const std::string& script) const {
    static std::atomic<unsigned> counter{0};
    // Set before anything can fail, so the destructor uses native removal even if the script never
    // started.
    native_names_ = true;
    // The script is placed inside a double-quoted sh -c argument, so it must contain no double
    // quote or backslash.
    EXPECT_EQ(script.find_first_of("\"\\"), std::string::npos) << script;
    // Wine starts a Unix program without waiting for it: the script leaves a mark at its end.
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    // Each call gets its own mark file, named by process id and a counter.
    const AbsolutePath mark(std::wstring(temp) + L"zelk-native-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++) + L".done");
    const std::string unix_mark = unix_path_of(mark);
    // The mark is written after `;`, not `&&`, so it appears whether the script succeeds or fails,
    // and even when the cd fails and the script is skipped.
    std::string command = "Z:\\bin\\sh -c \"cd '" + unix_path_of(path_) + "' && { " + script + "; }; : > '" +
                          unix_mark + "'\"";
    std::wstring wide = from_utf8(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start /bin/sh, error " << ::GetLastError();
        return;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Polls every 10 ms for up to 120 seconds for the mark, then deletes it.
    const ULONGLONG deadline = ::GetTickCount64() + 120000;
    while (::GetFileAttributesW(mark.get_path().c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (::GetTickCount64() > deadline) {
            ADD_FAILURE() << "the script did not end: " << script;
            return;
        }
        ::Sleep(10);
    }
    ::DeleteFileW(mark.get_path().c_str());
}

AbsolutePath TempDirectory::operator/(const std::wstring& relative) const {
    return path_.combine(RelativePath(relative));
}

// write_file always creates a normal file; any other attributes are set afterwards, once the
// content is written.
AbsolutePath TempDirectory::make_file(const std::wstring& relative, const std::string& content,
                                      DWORD attributes) const {
    const AbsolutePath path = *this / relative;
    write_file(path, content);
    if (attributes != FILE_ATTRIBUTE_NORMAL)
        ::SetFileAttributesW(path.get_path().c_str(), attributes);
    return path;
}

AbsolutePath TempDirectory::make_directory(const std::wstring& relative) const {
    const AbsolutePath path = *this / relative;
    zelk::testing::make_directory(path);
    return path;
}

void TempDirectory::write(const std::wstring& relative, std::size_t bytes) const {
    // Truncates or creates the file and fills it with `bytes` copies of 'x'; zero gives an empty
    // file.
    std::ofstream out(std::filesystem::path(text(relative)), std::ios::binary | std::ios::trunc);
    out << std::string(bytes, 'x');
}

void TempDirectory::remove(const std::wstring& relative) const {
    // Removes files and whole subtrees alike.
    std::filesystem::remove_all(std::filesystem::path(text(relative)));
}

void make_directory(const AbsolutePath& path) {
    if (!::CreateDirectoryW(path.get_path().c_str(), nullptr))
        ADD_FAILURE() << "CreateDirectoryW failed with " << ::GetLastError();
}

void write_file(const AbsolutePath& path, const std::string& content) {
    // CREATE_ALWAYS replaces an existing file; empty content skips WriteFile and leaves an empty
    // file.
    HANDLE file = ::CreateFileW(path.get_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateFileW failed with " << ::GetLastError();
        return;
    }
    DWORD written = 0;
    if (!content.empty() && !::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr))
        ADD_FAILURE() << "WriteFile failed with " << ::GetLastError();
    ::CloseHandle(file);
}

std::string read_file(const AbsolutePath& path) {
    HANDLE file = ::CreateFileW(path.get_path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot open for reading, error " << ::GetLastError();
        return {};
    }
    // A single ReadFile of at most 4096 bytes, then trimmed to the count actually read.
    std::string content(4096, '\0');
    DWORD read = 0;
    ::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    ::CloseHandle(file);
    content.resize(read);
    return content;
}

void make_long_directory(const std::wstring& path) {
    if (!::CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr))
        ADD_FAILURE() << "CreateDirectoryW (long) failed with " << ::GetLastError();
}

std::wstring short_name_of(const AbsolutePath& path) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetShortPathNameW(path.get_path().c_str(), buffer, MAX_PATH + 1);
    // A result above MAX_PATH is the buffer size GetShortPathNameW would need, so it counts as
    // failure too.
    if (length == 0 || length > MAX_PATH) {
        ADD_FAILURE() << "GetShortPathNameW failed with " << ::GetLastError();
        return {};
    }
    const std::wstring text(buffer, length);
    // Keeps only the last component; a short path ending in "\LONGNA~1" gives "LONGNA~1".
    return text.substr(text.rfind(L'\\') + 1);
}

std::string read_exactly(const std::wstring& path) {
    const HANDLE file = ::CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    // Reads in 4096-byte chunks until ReadFile fails or returns zero bytes at end of file.
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        content.append(buffer, read);
    ::CloseHandle(file);
    return content;
}

void make_exact_file(const std::wstring& path, const std::string& content) {
    // CREATE_NEW fails if the name exists; the ASSERT then returns from this function only.
    const HANDLE file = ::CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD written = 0;
    ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(file);
}

void make_exact_directory(const std::wstring& path) {
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) << ::GetLastError();
}

// Compares the listing's names exactly, so an entry that differs only in letter case is told apart
// from its twin.
static bool listed_exactly(const std::wstring& directory, const std::wstring& name) {
    WIN32_FIND_DATAW record{};
    const HANDLE search = ::FindFirstFileW((L"\\\\?\\" + directory + L"\\*").c_str(), &record);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do
        found = found || name == record.cFileName;
    while (::FindNextFileW(search, &record));
    ::FindClose(search);
    return found;
}

// Win32 cannot make a second spelling of a name that differs only in case: the Linux
// "cp" copies the entry under its Unix path. Wine cannot wait for a Linux process, so
// the copy is awaited in the listing.
void make_case_twin(const std::wstring& directory, const std::wstring& existing, const std::wstring& twin) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unix_name =
        reinterpret_cast<UnixName>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    ASSERT_NE(unix_name, nullptr);
    char* unix_text = unix_name(directory.c_str());
    ASSERT_NE(unix_text, nullptr);
    const std::string unix_directory = unix_text;
    ::HeapFree(::GetProcessHeap(), 0, unix_text);
    // Each byte of the Unix path becomes one wide character.
    const std::wstring wide(unix_directory.begin(), unix_directory.end());
    std::wstring command = L"cp \"" + wide + L"/" + existing + L"\" \"" + wide + L"/" + twin + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(L"Z:\\bin\\cp", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process));
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The original's content is read first, so the copy counts as done only once the twin holds
    // the same bytes.
    const std::string content = read_exactly(directory + L"\\" + existing);
    const auto copied = [&] {
        return listed_exactly(directory, twin) && read_exactly(directory + L"\\" + twin) == content;
    };
    // Up to 500 checks, 20 ms apart, about ten seconds in all.
    for (int i = 0; i < 500 && !copied(); ++i)
        ::Sleep(20);
    ASSERT_TRUE(copied());
}

} // namespace zelk::testing
