#include "filesystem/hard_link.h"

#include <windows.h>

#include "core/unique_handle.h"

namespace zelk {

std::optional<int> HardLink::get_links_count(const AbsolutePath& path) {
    // No access rights are needed to read the link count, so entries locked by others work too.
    const UniqueFileHandle entry(::CreateFileW(path.get_path().c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.valid())
        return std::nullopt;
    // The standard information alone: the full one costs ten times as much under Wine,
    // and the icon thread asks this for every file.
    FILE_STANDARD_INFO information{};
    if (!::GetFileInformationByHandleEx(entry.get(), FileStandardInfo, &information, sizeof information))
        return std::nullopt;
    return static_cast<int>(information.NumberOfLinks) - 1;
}

} // namespace zelk
