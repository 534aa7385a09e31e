#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "filesystem/platform_directory_watcher.h"

namespace zelk {

// One FILE_NOTIFY_INFORMATION record: the action (1 added, 2 removed, 3 modified, 4 old name
// of a rename, 5 new name) and the name relative to the watched directory.
struct NotifyRecord {
    unsigned long action = 0;
    std::wstring name;
};

// The records of one completed read, in order. A record that does not fit in `size` bytes
// ends the parse.
std::vector<NotifyRecord> parse_notify_buffer(const void* data, std::size_t size);

// Hands the records to the handlers, pairing each old name of a rename with the new name
// that follows it; an old name with no new name after it is reported alone.
void dispatch_notify_records(std::span<const NotifyRecord> records, const std::wstring& directory,
                             const PlatformWatcherHandlers& handlers);
inline void dispatch_notify_records(const std::vector<NotifyRecord>& records, const std::wstring& directory,
                                    const PlatformWatcherHandlers& handlers) {
    dispatch_notify_records(std::span<const NotifyRecord>(records), directory, handlers);
}

} // namespace zelk
