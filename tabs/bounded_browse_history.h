#pragma once

// Lives on the UI thread.

#include <cstddef>
#include <vector>

#include "core/absolute_path.h"

namespace zelk {

// The directories browsed to, most recent first, each once (compared
// case-insensitively), at most `capacity` of them.
class BoundedBrowseHistory {
public:
    static constexpr std::size_t default_capacity = 32;

    explicit BoundedBrowseHistory(std::size_t capacity = default_capacity) : capacity_(capacity) {}

    // Moves the path to the front; the oldest falls off beyond the capacity.
    void add(const AbsolutePath& path);
    const std::vector<AbsolutePath>& get() const noexcept { return paths_; }

private:
    std::size_t capacity_;
    std::vector<AbsolutePath> paths_;
};

} // namespace zelk
