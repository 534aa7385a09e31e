/*
 * Keeps one directory's entry names in a single null-separated buffer and makes their paths only
 * in paths(), after the paths given already made.
 */
#include "core/path_list.h"

#include "core/contract.h"

namespace zelk {

void PathList::add_name(std::wstring_view name) {
    if (!ZELK_PRECONDITION(directory_.has_value()))
        return;
    names_.append(name);
    names_.push_back(L'\0');
    ++name_count_;
}

std::vector<AbsolutePath> PathList::paths() const {
    std::vector<AbsolutePath> paths;
    paths.reserve(size());
    paths.insert(paths.end(), made_.begin(), made_.end());
    for (std::size_t at = 0; at < names_.size();) {
        // Every name ends in a null, so find always finds one.
        const std::size_t end = names_.find(L'\0', at);
        paths.push_back(directory_->combine(FileName::entry_name(names_.substr(at, end - at))));
        at = end + 1;
    }
    return paths;
}

} // namespace zelk
