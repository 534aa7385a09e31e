/*
 * Reads byte counts typed with an optional unit suffix. parse_uint64 reads the bare decimal.
 * DimensionalSize::try_parse strips the first unit that matches, either as the whole word or as
 * its first letter, and takes the multiplier from that unit's position in the table. It then
 * multiplies with an overflow check. parse wraps try_parse for callers that have already validated
 * the text.
 */
#include "search/dimensional_size.h"

#include <limits>

#include "core/contract.h"
#include "core/ui_strings.h"

namespace zelk {

namespace {

// The framework's white space for numbers: tab to carriage return, and the blank.
bool is_number_blank(wchar_t c) { return c == L' ' || (c >= 0x09 && c <= 0x0D); }

} // namespace

std::optional<std::uint64_t> parse_uint64(std::wstring_view text) {
    while (!text.empty() && is_number_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_number_blank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == L'+' || text.front() == L'-')) {
        negative = text.front() == L'-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        const unsigned digit = c - L'0';
        // Checked before multiplying, so value * 10 + digit never wraps. For example, with value
        // 1844674407370955161 and digit 5 the bound is (max - 5) / 10 = 1844674407370955161, which
        // passes and gives exactly max. Digit 6 lowers the bound by one and fails.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // A signed zero such as "-0" is still accepted as 0.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

DimensionalSize::DimensionalSize(const UIStrings& strings)
    : units_{strings.KB(), strings.MB(), strings.GB(), strings.TB()} {}

std::optional<std::uint64_t> DimensionalSize::try_parse(std::wstring_view text) const {
    std::wstring_view number = text;
    std::uint64_t multiplier = 1;
    std::uint64_t factor = 1;
    // Units are tried in table order, and for each one the whole word is tried before its first
    // letter. factor is multiplied before each test, so the i-th unit means 1024^(i+1). For "5 M",
    // "KB" and "K" fail, then "MB" fails, then "M" matches, giving 1048576. The size checks leave
    // at least one character for the number, and the blank before the unit is trimmed by
    // parse_uint64.
    for (const std::wstring& unit : units_) {
        factor *= 1024;
        if (text.size() > unit.size() && text.ends_with(unit)) {
            number = text.substr(0, text.size() - unit.size());
            multiplier = factor;
            break;
        }
        if (!ZELK_CHECK(!unit.empty()))
            continue;
        if (text.size() > 1 && text.back() == unit.front()) {
            number = text.substr(0, text.size() - 1);
            multiplier = factor;
            break;
        }
    }
    const auto value = parse_uint64(number);
    // Rejects values whose scaled size would pass 64 bits, such as a huge count of "TB".
    if (!value || *value > std::numeric_limits<std::uint64_t>::max() / multiplier)
        return std::nullopt;
    return *value * multiplier;
}

std::uint64_t DimensionalSize::parse(std::wstring_view text) const {
    const auto value = try_parse(text);
    if (!ZELK_PRECONDITION(value.has_value()))
        return 0;
    return *value;
}

} // namespace zelk
