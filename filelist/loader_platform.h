#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filelist/file_records.h"

namespace zelk {

class AbsolutePath;

// What opening an entry for reading found.
struct ProbedEntry {
    // The Windows error of the open, 0 when it opened.
    unsigned long error = 0;
    // A file's hard links besides this name, when the open could read them.
    std::optional<int> other_links;
};

// What the background loader asks of the shell and the file system. Called from the
// loader's icon thread and its three size threads at once.
class ILoaderPlatform {
public:
    virtual ~ILoaderPlatform() = default;

    // Never fail.
    virtual IconBitmap directory_icon(unsigned size) = 0;
    virtual IconBitmap extension_icon(const std::wstring& extension, unsigned size) = 0;
    // May throw. `other_links`: the file's other hard links when the caller read them
    // already (else they are asked).
    virtual IconBitmap file_icon_with_overlay(const AbsolutePath& path, unsigned size, FileAttributes attributes,
                                              std::optional<int> other_links) = 0;
    virtual IconBitmap picture_thumbnail_with_overlay(const AbsolutePath& path, unsigned size) = 0;
    // Forgets the icons kept between calls: the shell has said its images changed, or
    // the list is refreshed. A platform that keeps none has nothing to do.
    virtual void forget_converted_icons() {}

    // Opens the entry for reading with full sharing and no buffering, reads a file's link
    // count through that handle and closes it: one open serves the icon job's check for a
    // file held by another program and its link overlay.
    virtual ProbedEntry probe_open(const AbsolutePath& path) = 0;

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
