#pragma once

#include <cstdint>
#include <optional>

#include "filelist/local_date_time.h"

namespace zelk {

// States of FileParameters::Size.
inline constexpr std::int32_t SIZE_NOT_LOADED = 0;        // the numbers mean nothing yet
inline constexpr std::int32_t SIZE_IS_LOADING = 1;        // partial sums
inline constexpr std::int32_t SIZE_LOADING_FINISHED = 2;  // final

// The values of an entry's optional columns. Each part is present only when the view the
// entry was listed under shows a column of its kind, so a plain listing carries neither.
struct FileParameters {
    // Local times; any may be absent.
    struct Time {
        std::optional<LocalDateTime> modified;
        std::optional<LocalDateTime> accessed;
        std::optional<LocalDateTime> created;

        friend bool operator==(const Time&, const Time&) = default;
    };

    // For a directory the sums over its whole tree; for a file its own sizes and 0 counts.
    struct Size {
        std::uint64_t size_on_disk = 0;
        std::uint64_t size = 0;
        std::uint64_t directories = 0;
        std::uint64_t files = 0;
        std::int32_t state = SIZE_NOT_LOADED;

        friend bool operator==(const Size&, const Size&) = default;
    };

    std::optional<Time> time;
    std::optional<Size> size;

    // Takes each part that `other` has and keeps the others: a size result keeps the times.
    // (Assignment replaces both parts.)
    void update(const FileParameters& other) {
        if (other.time)
            time = other.time;
        if (other.size)
            size = other.size;
    }

    friend bool operator==(const FileParameters&, const FileParameters&) = default;
};

} // namespace zelk
