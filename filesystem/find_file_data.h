#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/absolute_path.h"
#include "core/file_name.h"
#include "core/relative_path.h"

struct _WIN32_FIND_DATAW;

namespace zelk {

// The Win32 attribute mask of one entry. A default mask is "normal" (0x80).
struct FileAttributes {
    std::uint32_t value = 0x80;

    FileAttributes() = default;
    explicit FileAttributes(std::uint32_t mask) : value(mask) {}

    // Every bit of the mask is set.
    bool has(std::uint32_t mask) const { return (value & mask) == mask; }
    bool is_directory() const { return (value & 0x10) != 0; }
    // Reparse points, devices and the like count as files unless they carry the directory bit.
    bool is_file() const { return !is_directory(); }

    friend bool operator==(const FileAttributes&, const FileAttributes&) = default;
};

// One directory entry. Times are Windows file times (100 ns since 1601-01-01 UTC).
struct FindFileData {
    FileAttributes attributes;
    std::uint64_t creation_time = 0;
    std::uint64_t last_access_time = 0;
    std::uint64_t last_write_time = 0;
    std::uint64_t size = 0;
    FileName name;
    // Present only when the system reports a non-empty alternate name that is a valid FileName.
    std::optional<FileName> short_name;

    // A record made from a name alone: a search key by name.
    explicit FindFileData(FileName entry_name) : name(std::move(entry_name)) {}
};

// Orders records by name, case-insensitively: a set keyed this way holds one record per name.
struct CompareFindFileData {
    bool operator()(const FindFileData& a, const FindFileData& b) const {
        return CompareFileName()(a.name, b.name);
    }
};

// A run of a listing's entries, in the order the file system enumerated them.
using ListingChunk = std::vector<FindFileData>;
// Takes each chunk of a listing as it is read; it may move the entries out.
using ListingChunks = std::function<void(ListingChunk& chunk)>;

// A listing in the order the file system enumerated it.
class DirectoryContents {
public:
    DirectoryContents() = default;
    explicit DirectoryContents(std::vector<FindFileData> entries) : entries_(std::move(entries)) {}

    const std::vector<FindFileData>& entries() const { return entries_; }
    // The records themselves, leaving this listing empty.
    std::vector<FindFileData> take_entries() { return std::exchange(entries_, {}); }
    // Moves a chunk's entries in after those already held.
    void append(ListingChunk& chunk);
    std::vector<FileName> files() const;
    std::vector<FileName> directories() const;

private:
    std::vector<FindFileData> entries_;
};

// Throws SystemError 161 when the record's name is not a valid FileName.
FindFileData convert_win32_find_data(const _WIN32_FIND_DATAW& record);

// The entry that `path` names (not a root), also beyond 260 characters. Throws SystemError
// with the lookup's error.
FindFileData find_file_data(const AbsolutePath& path);

// The listing of `directory`, also beyond 260 characters. Throws SystemError when the
// directory cannot be listed; an enumeration that breaks off ends it. "." and ".." are
// never listed.
DirectoryContents list_directory(const AbsolutePath& directory);

// Large enough that a handover costs nothing per entry, small enough that taking starts early.
inline constexpr std::size_t listing_chunk_entries = 1024;

// Lists `directory` as list_directory does, handing the entries to `take` in chunks of up to
// `chunk_entries`: beyond the first chunk the directory is read on a thread of its own, so
// that `take` (on the calling thread) works while the file system is still being read.
// `take` sees no empty chunk; what it throws ends the listing and is rethrown.
void list_directory_in_chunks(const AbsolutePath& directory, const ListingChunks& take,
                              std::size_t chunk_entries = listing_chunk_entries);

// Collects every chunk into `contents`.
ListingChunks collect_into(DirectoryContents& contents);

// list_directory that never throws: a directory that cannot be listed gives an empty listing.
DirectoryContents directory_contents(const AbsolutePath& directory);

// The extended-length ("\\?\") form of a path too long for the plain one; a shorter
// path as it is.
std::wstring extended_length_path(const std::wstring& path);

// Subdirectories down to `depth` levels, relative to `directory`: each level's children come
// before their descendants, and descendants are grouped by their first-level directory.
std::vector<RelativePath> all_subdirectories(const AbsolutePath& directory, unsigned depth);

} // namespace zelk
