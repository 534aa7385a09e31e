#pragma once

// Any thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/absolute_path.h"
#include "core/unique_handle.h"

namespace zelk {

// A directory object as its file system tells it from every other, whatever its name.
struct DirectoryIdentity {
    std::uint32_t volume_serial = 0;
    std::uint64_t file_index = 0;

    friend bool operator==(const DirectoryIdentity&, const DirectoryIdentity&) = default;
};

// What a path names now, against a directory held open.
enum class PathNames {
    held_directory,
    // Another directory took the name (renamed or deleted and made again, a link put there).
    other_directory,
    // Nothing, or something that is not a directory: the held one was removed or renamed away.
    no_directory,
    // It could not be told (no access, a network failure, a file system without indices).
    unknown,
};

// A directory held open by a handle that lets others rename and delete it: another
// program may put something else under its path while it is held.
class HeldDirectory {
public:
    // `handle` is open on the directory named `path` (any access that can read attributes).
    HeldDirectory(UniqueFileHandle handle, AbsolutePath path);

    const AbsolutePath& path() const { return path_; }
    // Opens the path again and compares. Costs an open and two look-ups (about 3.5 ms
    // under Wine).
    PathNames what_path_names() const;

private:
    UniqueFileHandle handle_;
    AbsolutePath path_;
};

// The identity of an open file or directory; none when the system cannot say.
std::optional<DirectoryIdentity> identity_of(HANDLE handle);

// The closest directory above `path` that exists; none when not even its root does.
std::optional<AbsolutePath> nearest_existing_parent(const AbsolutePath& path);

} // namespace zelk
