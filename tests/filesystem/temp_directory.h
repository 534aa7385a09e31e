#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/absolute_path.h"

namespace zelk::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const AbsolutePath& path() const { return path_; }
    AbsolutePath operator/(const std::wstring& relative) const;
    AbsolutePath path(const std::wstring& relative) const { return *this / relative; }
    std::wstring text(const std::wstring& relative) const { return path(relative).get_path(); }
    // Creates a file (with content) or a directory below the temporary directory.
    AbsolutePath make_file(const std::wstring& relative, const std::string& content = "x",
                           DWORD attributes = FILE_ATTRIBUTE_NORMAL) const;
    AbsolutePath make_directory(const std::wstring& relative) const;
    // A file of `bytes` bytes, replacing what was there.
    void write(const std::wstring& relative, std::size_t bytes) const;
    // A file or a directory with everything in it.
    void remove(const std::wstring& relative) const;
    // Runs a /bin/sh script outside Wine in this directory, for names Windows code cannot
    // make (case twins, characters Windows names forbid) and for many names at once
    // (Wine scans a large directory for every name it makes). No double quotes or
    // backslashes in the script. Returns once the script has ended.
    void run_natively(const std::string& script) const;

private:
    AbsolutePath path_;
    // Removed natively as well: Windows code cannot delete every name made so.
    mutable bool native_names_ = false;
};

// Helpers that fail the running test when the file system refuses.
void make_directory(const AbsolutePath& path);
void write_file(const AbsolutePath& path, const std::string& content = {});
std::string read_file(const AbsolutePath& path);
// Accepts paths longer than 260 characters (the "\\?\" form).
void make_long_directory(const std::wstring& path);
// The path Wine maps `path` to.
std::string unix_path_of(const AbsolutePath& path);
// Files and directories made and read by their exact names (the "\\?\" form), so a
// name ending in a dot or blank is kept.
void make_exact_file(const std::wstring& path, const std::string& content);
void make_exact_directory(const std::wstring& path);
std::string read_exactly(const std::wstring& path);
// A copy of `existing` named `twin`, a spelling that differs only in case (which
// Win32 cannot make), in a directory of the Linux file system under Wine.
void make_case_twin(const std::wstring& directory, const std::wstring& existing, const std::wstring& twin);
// The last component of the system's short form of `path`.
std::wstring short_name_of(const AbsolutePath& path);

} // namespace zelk::testing
