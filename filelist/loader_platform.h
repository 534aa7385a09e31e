#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filelist/file_records.h"

namespace zelk {

class AbsolutePath;

// What the background loader asks of the shell and the file system. Called from the
// loader's icon thread and its three size threads at once.
class ILoaderPlatform {
public:
    virtual ~ILoaderPlatform() = default;

    // Never fail.
    virtual IconBitmap directory_icon(unsigned size) = 0;
    virtual IconBitmap extension_icon(const std::wstring& extension, unsigned size) = 0;
    // May throw.
    virtual IconBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes attributes) = 0;
    virtual IconBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) = 0;
    // Forgets the icons kept between calls: the shell has said its images changed, or
    // the list is refreshed. A platform that keeps none has nothing to do.
    virtual void forget_converted_icons() {}

    // The Windows error of opening the entry for reading with full sharing and no
    // buffering, 0 when it opened (the handle is closed at once).
    virtual unsigned long probe_open(const AbsolutePath& path) = 0;

    // The entries of a directory; empty when it cannot be listed.
    virtual std::vector<FindFileData> list_directory(const AbsolutePath& path) = 0;
    // Throws SystemError when the volume cannot be asked. Disk paths only.
    virtual std::int64_t cluster_size(const AbsolutePath& path) = 0;
    // Never fails: `size` when the file system cannot tell.
    virtual std::uint64_t compressed_file_size(const AbsolutePath& path, std::uint64_t size) = 0;
    // A network path keeps `size`; a disk path rounds up to `cluster` (> 0). May throw SystemError.
    virtual std::uint64_t on_disk_file_size(const AbsolutePath& path, std::uint64_t size, std::int64_t cluster) = 0;
};

} // namespace zelk
