#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/file_name.h"
#include "core/shared_gcroot.h"
#include "filelist/file_parameters.h"
#include "filesystem/find_file_data.h"

namespace Gdiplus {
class Bitmap;
}

namespace zelk {

// Shared, never copied: records and rows holding one icon hold the same bitmap.
using IconBitmap = SharedGcroot<Gdiplus::Bitmap>;

// The records in which one entry travels from the worker and loader threads to the row
// model. Plain values, copied whole at every hand-over; only the bitmaps are shared.

// One entry as listed.
struct InitialFileInfo {
    FileName name;
    FileAttributes attributes;
    // Another entry differing only in case was listed too: this one stands for both.
    bool case_twin = false;
    std::uint64_t size = 0;
    // The default icon of the entry's kind when the lister asked for icons, else empty.
    IconBitmap icon;
    FileParameters parameters;

    // A key for lookups by name: normal attributes, size 0, no icon, no parameter parts.
    explicit InitialFileInfo(FileName file_name) : name(std::move(file_name)) {}
    InitialFileInfo(FileName file_name, IconBitmap file_icon, FileAttributes file_attributes, std::uint64_t file_size)
        : name(std::move(file_name)), attributes(file_attributes), size(file_size), icon(std::move(file_icon)) {}
};

// What the directory manager keeps of a listed entry for as long as it is listed: enough
// for lookups by name, icon jobs and the "." row's sums, a fraction of the record.
// One of these per entry of a big listing: no optional wrappers, the attributes last.
struct ListedEntry {
    // The size on disk of a record without a size part.
    static constexpr std::uint64_t no_size_on_disk = ~std::uint64_t(0);

    FileName name;
    std::uint64_t size = 0;
    // Set when the record had a size part (a view with size columns).
    std::uint64_t size_on_disk = no_size_on_disk;
    // Tells a changed entry from the same one listed again.
    std::uint64_t last_write_time = 0;
    FileAttributes attributes;

    explicit ListedEntry(const InitialFileInfo& record, std::uint64_t written = 0)
        : name(record.name), size(record.size),
          size_on_disk(record.parameters.size ? record.parameters.size->size_on_disk : no_size_on_disk),
          last_write_time(written), attributes(record.attributes) {}
    // For the loader's icon jobs, which read no more of it.
    InitialFileInfo record() const { return InitialFileInfo(name, IconBitmap(), attributes, size); }
};

// New values for an entry already listed. `attributes` is present when the file system
// reported the change, absent when the record only carries computed sizes.
struct ChangedFileInfo {
    FileName name;
    FileParameters parameters;
    std::optional<FileAttributes> attributes;

    ChangedFileInfo(FileName file_name, FileParameters file_parameters,
                    std::optional<FileAttributes> file_attributes = std::nullopt)
        : name(std::move(file_name)), parameters(std::move(file_parameters)), attributes(file_attributes) {}
};

// One loaded icon or thumbnail.
struct FileIcon {
    FileName name;
    IconBitmap icon;

    FileIcon(FileName file_name, IconBitmap file_icon) : name(std::move(file_name)), icon(std::move(file_icon)) {}
};

// The latest sums of one subdirectory.
struct DirectorySize {
    FileName name;
    FileParameters::Size size;

    DirectorySize(FileName directory_name, FileParameters::Size directory_size)
        : name(std::move(directory_name)), size(directory_size) {}
};

// By name, case-insensitively: a set keyed by it holds one record per name, and a
// record made from a name alone finds the full record.
struct CompareInitialFileInfo {
    bool operator()(const InitialFileInfo& a, const InitialFileInfo& b) const {
        return CompareFileName()(a.name, b.name);
    }
};

// By name, whatever its case, also against a bare name: a hashed set of listed entries
// holds one per name.
struct ListedEntryHash {
    using is_transparent = void;
    std::size_t operator()(const ListedEntry& entry) const { return FileNameHash()(entry.name); }
    std::size_t operator()(const FileName& name) const { return FileNameHash()(name); }
};
struct ListedEntryEqual {
    using is_transparent = void;
    bool operator()(const ListedEntry& a, const ListedEntry& b) const { return a.name == b.name; }
    bool operator()(const ListedEntry& a, const FileName& b) const { return a.name == b; }
    bool operator()(const FileName& a, const ListedEntry& b) const { return a == b.name; }
};

// The same name order for the other records.
struct CompareChangedFileInfo {
    bool operator()(const ChangedFileInfo& a, const ChangedFileInfo& b) const {
        return CompareFileName()(a.name, b.name);
    }
};
struct CompareFileIcon {
    bool operator()(const FileIcon& a, const FileIcon& b) const { return CompareFileName()(a.name, b.name); }
};
struct CompareDirectorySize {
    bool operator()(const DirectorySize& a, const DirectorySize& b) const {
        return CompareFileName()(a.name, b.name);
    }
};

// A file's size on disk from its name, listed size and attributes; may throw SystemError.
using SizeOnDiskFunction =
    std::function<std::uint64_t(const FileName& name, std::uint64_t size, FileAttributes attributes)>;

// The column values of a listed entry under a view showing time columns (`with_time`)
// and/or size columns (`with_size`). A file's size part is final at once; when its size
// on disk cannot be read it keeps the listed size with 0 on disk. A directory's size part
// starts empty in state SIZE_NOT_LOADED. A file time that does not convert gives
// LocalDateTime::min_value().
FileParameters listed_file_parameters(const FindFileData& entry, bool with_time, bool with_size,
                                      const SizeOnDiskFunction& size_on_disk);

// A listed entry with its icon (the default icon of its kind, or empty when the list shows
// none) and the parts the view needs, as listed_file_parameters makes them.
InitialFileInfo listed_file_info(const FindFileData& entry, IconBitmap icon, bool with_time, bool with_size,
                                 const SizeOnDiskFunction& size_on_disk);

// All three times of an entry, converted to local time.
FileParameters::Time listed_file_times(const FindFileData& entry);

} // namespace zelk
