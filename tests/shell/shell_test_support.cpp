/*
 * Implements TempDirectory, a scratch directory that lives as long as the object. The constructor
 * creates a new, uniquely named directory under the user's temporary path. make_file and
 * make_directory create entries inside it, and the destructor deletes the whole tree, read-only
 * entries included.
 */
#include "tests/shell/shell_test_support.h"

#include <atomic>

namespace zelk::testing {

namespace {

// Every name carries the process id and a counter, and the loop keeps taking the next number until
// CreateDirectoryW succeeds, so a name that already exists is skipped. The counter is static and
// atomic, so objects created by different threads in one process get different numbers.
AbsolutePath make_unique_directory() {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring base = temp;
    // GetTempPathW ends the path with a backslash; trimming it avoids a doubled separator in the
    // name built below.
    while (!base.empty() && base.back() == L'\\')
        base.pop_back();
    for (;;) {
        const std::wstring path = base + L"\\zelk_shell_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(counter++);
        if (::CreateDirectoryW(path.c_str(), nullptr))
            return AbsolutePath(path);
    }
}

// Deletes depth first: contents of each subdirectory go before the subdirectory, and `path` itself
// is removed last.
void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(child);
            else
                ::DeleteFileW(child.c_str());
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(path.c_str());
}

} // namespace

TempDirectory::TempDirectory() : path_(make_unique_directory()) {}

TempDirectory::~TempDirectory() { remove_tree(path_.get_path()); }

// CREATE_ALWAYS replaces an existing file's contents. The attributes are applied only after the
// content has been written and the handle closed, so a read-only attribute cannot block the write.
AbsolutePath TempDirectory::make_file(const std::wstring& relative, const std::string& content, DWORD attributes) const {
    const AbsolutePath path = path_.combine(RelativePath(relative));
    HANDLE file = ::CreateFileW(path.get_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failure is recorded, but the function still returns the path.
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(file);
    if (attributes != FILE_ATTRIBUTE_NORMAL)
        ::SetFileAttributesW(path.get_path().c_str(), attributes);
    return path;
}

AbsolutePath TempDirectory::make_directory(const std::wstring& relative) const {
    const AbsolutePath path = path_.combine(RelativePath(relative));
    ::CreateDirectoryW(path.get_path().c_str(), nullptr);
    return path;
}

} // namespace zelk::testing
