#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/system_error.h"

namespace zelk {

// The whole content of a file. Throws SystemError when it cannot be read and
// SettingsFormatError when it is larger than max_bytes (nothing beyond is read).
std::string read_settings_file(const std::wstring& path, std::size_t max_bytes);

bool file_exists(const std::wstring& path);

// Writes the bytes to "<path>.tmp" beside the file, flushes them to disk and then
// moves the temporary file over `path`, so a crash or a full disk leaves either the
// old or the new file whole. Throws SystemError; after a failure the temporary file
// is removed and the old file is as it was.
void write_file_replacing(const std::wstring& path, std::string_view bytes);

// A settings file or folder that could not be written, by its path: the message then
// blames the file that failed, not the one being loaded.
class SettingsWriteError : public SystemError {
public:
    SettingsWriteError(std::wstring path, unsigned long code) : SystemError(code), path_(std::move(path)) {}
    const std::wstring& path() const noexcept { return path_; }

private:
    std::wstring path_;
};

// Writes every file or none: all go to temporary files first, then each replaces its
// file in one move, a copy of the replaced one kept beside it ("<path>.bak") until all
// are in place; when one cannot be replaced, those replaced before are restored. A
// read-only file is not replaced. A file is never missing at any step, so a crash
// leaves each file old or new. Backups an earlier, interrupted write left are put back
// where their file is missing and removed where it is not. `after_each_step` runs after
// every change on disk (tests look at the folder there). Throws SettingsWriteError
// naming the file that could not be written.
void write_files_replacing(const std::vector<std::pair<std::wstring, std::string>>& files,
                           const std::function<void()>& after_each_step = {});

// The backup of a file that write_files_replacing keeps while it replaces the file.
std::wstring backup_of(const std::wstring& path);
// The file to read for `path`: the file, or the backup an interrupted write left in its
// place when the file is missing.
std::wstring readable_settings_path(const std::wstring& path);

// Creates the folder when it is missing (its parent must exist). Throws
// SettingsWriteError naming the folder.
void ensure_folder(const std::wstring& path);

} // namespace zelk
