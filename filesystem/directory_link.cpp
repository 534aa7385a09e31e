/*
 * Reads the reparse data of a directory entry itself rather than what it points to, and leaves
 * decoding a mount point's target to mount_point_substitute_name. A failure to open or read gives
 * none.
 */
#include "filesystem/directory_link.h"

#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "core/unique_handle.h"
#include "filesystem/reparse_data.h"

namespace zelk {

std::optional<std::wstring> DirectoryLink::get_target(const AbsolutePath& directory) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link instead of following it, and
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory at all.
    const UniqueFileHandle entry(::CreateFileW(directory.get_path().c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!entry.valid())
        return std::nullopt;
    // The largest reparse buffer there is (MAXIMUM_REPARSE_DATA_BUFFER_SIZE), DWORD-aligned.
    std::vector<DWORD> buffer(16 * 1024 / sizeof(DWORD));
    DWORD returned = 0;
    if (!::DeviceIoControl(entry.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &returned, nullptr))
        return std::nullopt;
    return mount_point_substitute_name(buffer.data(), returned);
}

} // namespace zelk
