/*
 * Turns the bytes of one completed directory-change read into a list of action-and-name records,
 * then hands those records to the watcher's handlers. parse_notify_buffer walks the chain by each
 * record's next-entry offset and copies every header and name out, so no record is read in place.
 * dispatch_notify_records keeps an old rename name pending across records. The following new name
 * joins it, while any other action or the end of the span reports it alone first.
 */
#include "filesystem/notify_buffer.h"

#include <windows.h>

#include <cstring>
#include <optional>

namespace zelk {

std::vector<NotifyRecord> parse_notify_buffer(const void* data, std::size_t size) {
    std::vector<NotifyRecord> records;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The name text starts right after these fixed bytes.
    const std::size_t header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    std::size_t offset = 0;
    while (offset + header <= size) {
        FILE_NOTIFY_INFORMATION info;
        // Only the fixed part is copied: the name is read separately below, once its length has
        // been checked against size.
        std::memcpy(&info, bytes + offset, header);
        // A name running past the buffer ends the parse, keeping the earlier records: with size
        // 20, header 12 and a length of 10, 22 > 20 stops here.
        if (offset + header + info.FileNameLength > size)
            break;
        NotifyRecord record;
        record.action = info.Action;
        // FileNameLength counts bytes, so 10 bytes give 5 characters.
        record.name.resize(info.FileNameLength / sizeof(wchar_t));
        std::memcpy(record.name.data(), bytes + offset + header, record.name.size() * sizeof(wchar_t));
        records.push_back(std::move(record));
        // A zero offset marks the last record of the chain.
        if (info.NextEntryOffset == 0)
            break;
        offset += info.NextEntryOffset;
    }
    return records;
}

void dispatch_notify_records(std::span<const NotifyRecord> records, const std::wstring& directory,
                             const PlatformWatcherHandlers& handlers) {
    std::optional<std::wstring> old_name;
    // Reports a pending old name with both new-name arguments empty, then clears it.
    const auto flush_old_name = [&] {
        if (old_name && handlers.renamed)
            handlers.renamed(old_name, join_watch_path(directory, *old_name), std::nullopt, std::nullopt);
        old_name.reset();
    };
    for (const auto& record : records) {
        const std::wstring full_path = join_watch_path(directory, record.name);
        switch (record.action) {
        case FILE_ACTION_ADDED:
            flush_old_name();
            if (handlers.created)
                handlers.created(record.name, full_path);
            break;
        case FILE_ACTION_REMOVED:
            flush_old_name();
            if (handlers.deleted)
                handlers.deleted(record.name, full_path);
            break;
        case FILE_ACTION_MODIFIED:
            flush_old_name();
            if (handlers.changed)
                handlers.changed(record.name, full_path);
            break;
        // An old name still pending from an earlier record goes out alone before this one takes
        // its place.
        case FILE_ACTION_RENAMED_OLD_NAME:
            flush_old_name();
            old_name = record.name;
            break;
        case FILE_ACTION_RENAMED_NEW_NAME:
            // A new name with no old name before it is reported with the old side empty. The
            // pending name is cleared even when no rename handler is set.
            if (handlers.renamed) {
                std::optional<std::wstring> old_full_path;
                if (old_name)
                    old_full_path = join_watch_path(directory, *old_name);
                handlers.renamed(old_name, old_full_path, record.name, full_path);
            }
            old_name.reset();
            break;
        default:
            break;
        }
    }
    // An old name in the span's last record is reported alone here.
    flush_old_name();
}

} // namespace zelk
