#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "filelist/locale_format.h"
#include "filelist/time_formatter.h"

namespace zelk {

// What the column texts of many entries share, asked of the system once: the clock, the
// number format, and the day and time texts already made. Lives for one batch of texts
// (the clock and the user's formats may change between batches), on one thread.
class ColumnTextCache {
public:
    ColumnTextCache();

    const TimeFormatContext& time_context() const noexcept { return time_context_; }
    const NumberFormat& number_format() const noexcept { return number_format_; }

    // The text `make` gives for `key` of the asking column's `kind`, made once.
    template <class Make>
    const std::wstring& text(const void* column, int kind, std::int64_t key, Make&& make) {
        auto [position, inserted] = texts_.try_emplace(Key{column, kind, key});
        if (inserted)
            position->second = make();
        return position->second;
    }

private:
    struct Key {
        const void* column;
        int kind;
        std::int64_t value;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    TimeFormatContext time_context_;
    NumberFormat number_format_;
    std::unordered_map<Key, std::wstring, KeyHash> texts_;
};

} // namespace zelk
