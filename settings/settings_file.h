#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Creates the folder when it is missing (its parent must exist). Throws SystemError.
void ensure_folder(const std::wstring& path);

} // namespace zelk
