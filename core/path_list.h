#pragma once

// Made on the UI thread, read on any one thread at a time.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/absolute_path.h"

namespace zelk {

// Paths an operation acts on, made where they are used: the entries of one directory are
// named by their names alone, in one buffer, so that a selection of 100,000 rows is handed
// from the UI thread without a path made or an allocation per row there.
class PathList {
public:
    PathList() = default;
    PathList(std::vector<AbsolutePath> paths) : made_(std::move(paths)) {}
    PathList(std::initializer_list<AbsolutePath> paths) : made_(paths) {}
    // The paths made already; entries named later come after them.
    PathList(std::vector<AbsolutePath> first, AbsolutePath directory)
        : made_(std::move(first)), directory_(std::move(directory)) {}

    // An entry of the directory, by its listed name (FileName::entry_name). Precondition:
    // made with a directory.
    void add_name(std::wstring_view name);
    void reserve_names(std::size_t characters) { names_.reserve(characters); }

    std::size_t size() const { return made_.size() + name_count_; }
    bool empty() const { return size() == 0; }

    // Every path, in order.
    std::vector<AbsolutePath> paths() const;
    // For callers that take the paths made.
    operator std::vector<AbsolutePath>() const { return paths(); }

private:
    std::vector<AbsolutePath> made_;
    std::optional<AbsolutePath> directory_;
    // The names, each ended by a null.
    std::wstring names_;
    std::size_t name_count_ = 0;
};

} // namespace zelk
