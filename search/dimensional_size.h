#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

class UIStrings;

// A size in bytes with an optional unit: "KB", "MB", "GB", "TB" (powers of 1024, words
// from the string table), each also by its first letter alone ("2 K"). Upper case only.
class DimensionalSize {
public:
    explicit DimensionalSize(const UIStrings& strings);

    // Nothing for a text that is not a size or that overflows 64 bits.
    std::optional<std::uint64_t> try_parse(std::wstring_view text) const;
    bool is_valid(std::wstring_view text) const { return try_parse(text).has_value(); }
    // Precondition: is_valid(text); 0 after a failed check.
    std::uint64_t parse(std::wstring_view text) const;

private:
    std::array<std::wstring, 4> units_;
};

// An unsigned 64-bit decimal the way the framework reads one: blanks before and after,
// an optional sign ("-0" is 0, any other negative fails), no group separators.
std::optional<std::uint64_t> parse_uint64(std::wstring_view text);

} // namespace zelk
