#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/absolute_path.h"
#include "core/absolute_server_path.h"
#include "core/file_name.h"
#include "filesystem/find_file_data.h"

namespace zelk {

// A Win32 COLORREF.
using Color = std::uint32_t;

// The system's window-text colour.
Color default_file_color();
// Grey text for hidden, green for encrypted, blue for compressed, else the window text; the
// first that applies wins.
Color file_color(FileAttributes attributes);

// False on any failure of the test.
bool is_directory(const AbsolutePath& path);
// Creates the directory and every missing parent; true also when it exists already. On failure
// returns false with the system's text in `error_text`.
bool try_make_directory(const AbsolutePath& path, std::wstring& error_text);
// The folder that holds the running program.
AbsolutePath application_directory();
// A hidden system junction of Windows 6.0 and later ("Documents and Settings"): reparse point,
// hidden, system and directory. False for roots and when the lookup fails.
bool is_directory_vista_system_junction(const AbsolutePath& path);

// The bytes the file occupies as the file system reports them (compressed or sparse);
// `fallback` when that cannot be learnt.
std::uint64_t compressed_file_size(const AbsolutePath& path, std::uint64_t fallback);
// Preconditions: size >= 0, cluster > 0.
std::int64_t file_size_rounded_to_cluster(std::int64_t size, std::int64_t cluster);
// The system gives a file that is neither compressed nor sparse its data size as its
// compressed size: its size on disk is then known from its listing alone.
inline bool compressed_size_is_data_size(std::uint32_t attributes) {
    return (attributes & (0x800u /* compressed */ | 0x200u /* sparse */)) == 0;
}
// Precondition: a disk path. Throws SystemError when the volume cannot be asked.
std::int64_t cluster_size(const AbsolutePath& path);
// A network path keeps `size`; a disk path its compressed size rounded up to clusters.
std::uint64_t on_disk_file_size(const AbsolutePath& path, std::uint64_t size, std::int64_t cluster);

// The backslash, and nothing else.
bool is_directory_separator(wchar_t ch);
// "." and ".." resolved, "c:" completed to "c:\"; the text unchanged when the platform fails.
std::wstring canonicalize_path(const std::wstring& text);
// A typed path: a path, a server, the same without trailing backslashes, or its canonical
// form; none when it names nothing.
std::optional<AbsoluteServerPath> parse_absolute_path(const std::wstring& text);

// "\??\c:\x" and "\??\UNC\server\share\x".
std::wstring create_native_file_name(const AbsolutePath& path);
// Without a leading "\??\".
std::wstring trim_leading_single_slash_format(const std::wstring& text);
// "\??\Volume{8-4-4-4-12 hex digits}\" and "\\?\Volume{...}\".
bool is_unique_volume_name_single_slash_format(std::wstring_view text);
bool is_unique_volume_name_two_slashes_format(std::wstring_view text);
// Precondition: the single-slash form. "\??\Volume{...}\" becomes "\\?\Volume{...}\".
std::wstring volume_name_from_single_slash_format(const std::wstring& text);
// Precondition: the two-slash form. The first mount path of the volume, or none.
std::optional<std::wstring> get_volume_path_name_for_volume_name(const std::wstring& name);
// An input/output failure of a drive: not ready, no medium, missing, unreadable.
bool is_device_failure(unsigned long error);
// A drive that cannot be reached to be asked: a device failure (above), a letter that
// names nothing, or a network drive whose server or share is gone.
bool is_unreachable_drive(unsigned long error);
// Precondition: a disk path. True when its drive's file system is called exactly "NTFS"; false
// when the drive cannot be reached (above); any other failure (access denied...) throws SystemError.
bool is_ntfs(const AbsolutePath& path);

// Precondition: a disk path. True when the local computer shares exactly this directory.
// Throws SystemError with the enumeration's status when the shares cannot be listed.
bool is_folder_shared(const AbsolutePath& path);

// The last components of the paths, in order, when every one lies directly in `directory`;
// otherwise throws ShellException 7. The paths must not be roots.
std::vector<FileName> extract_file_names(const std::vector<AbsolutePath>& paths, const AbsolutePath& directory);

// Creates a new file holding the bytes; throws SystemError (80 when the file exists, which is
// left untouched). A failed write removes the file it made, so a retry finds the name free.
void create_file_with_binary_data(const AbsolutePath& path, const std::vector<std::uint8_t>& bytes);

// The write of create_file_with_binary_data, as WriteFile. A disk that fills cannot be
// made in a test: tests replace it to fail part-way; an empty one puts WriteFile back.
// Returns the one it replaced.
using FileWriter = std::function<BOOL(HANDLE file, const void* bytes, DWORD size, DWORD* written)>;
FileWriter replace_file_writer(FileWriter writer);

} // namespace zelk
