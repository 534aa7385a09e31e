#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/file_name.h"
#include "filesystem/find_file_data.h"

namespace zelk::testing {

inline const FileName& name_of(const FileName& name) {
    return name;
}
inline const FileName& name_of(const FindFileData& entry) {
    return entry.name;
}

// The names of a listing or a change batch as plain text, in its order, for the matchers.
template <typename Range>
std::vector<std::wstring> names(const Range& range) {
    std::vector<std::wstring> result;
    for (const auto& item : range)
        result.push_back(name_of(item).get_name());
    return result;
}

// A lister handing over what `list` returns as one chunk.
inline std::function<void(const AbsolutePath&, const ListingChunks&)> in_one_chunk(
    std::function<DirectoryContents(const AbsolutePath&)> list) {
    return [list = std::move(list)](const AbsolutePath& directory, const ListingChunks& take) {
        ListingChunk entries = list(directory).take_entries();
        if (!entries.empty())
            take(entries);
    };
}

} // namespace zelk::testing
