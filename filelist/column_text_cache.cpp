/*
 * Builds one batch's clock and number format once, and hashes text keys by column identity, kind
 * and value.
 */
#include "filelist/column_text_cache.h"

#include <functional>

namespace zelk {

ColumnTextCache::ColumnTextCache()
    : time_context_{current_local_time(), nullptr}, number_format_(number_format_n0()) {}

std::size_t ColumnTextCache::KeyHash::operator()(const Key& key) const noexcept {
    const std::size_t a = std::hash<const void*>()(key.column);
    // Kind is folded into the value's hash: value 3 of kind 1 hashes as 13.
    const std::size_t b = std::hash<std::int64_t>()(key.value * 4 + key.kind);
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

} // namespace zelk
