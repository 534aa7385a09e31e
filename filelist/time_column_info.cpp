/*
 * Renders and orders one chosen time of a file's parameters. to_string_impl builds the whole text
 * in one call. append_text_impl writes the same text in two parts, a day part and a time-of-day
 * part, and keeps each part in the shared ColumnTextCache under this column, a kind and an integer
 * key, so rows of the same day or the same second reuse the text already made. less_impl compares
 * the optional times directly, so absent times have a defined place in the order.
 */
#include "filelist/time_column_info.h"

#include "core/contract.h"
#include "filelist/column_text_cache.h"
#include "filelist/locale_format.h"
#include "filelist/time_formatter.h"

namespace zelk {

std::wstring TimeColumnInfo::to_string_impl(const FileParameters& parameters) const {
    // When the time group is missing the check fails and the cell is empty rather than
    // dereferencing an empty optional.
    if (!ZELK_CHECK(parameters.time))
        return {};
    return time_to_string((*parameters.time).*time_member_, long_date_, today_text_, yesterday_text_);
}

void TimeColumnInfo::append_text_impl(std::wstring& out, const FileParameters& parameters,
                                      ColumnTextCache& cache) const {
    if (!ZELK_CHECK(parameters.time))
        return;
    const std::optional<LocalDateTime>& t = (*parameters.time).*time_member_;
    if (!t)
        return;
    // The kind keeps day keys and second-of-day keys apart, so a day number and a second count
    // with the same integer value do not share a cached text.
    enum Kind { day, time_of_day };
    out += cache.text(this, day, t->day_number(), [&] {
        return day_text(*t, long_date_, today_text_, yesterday_text_, cache.time_context());
    });
    out += L' ';
    // The key is the second of the day, from 0 to 86399: for example 13:05:07 gives 13*3600 + 5*60
    // + 7 = 47107.
    out += cache.text(this, time_of_day, t->hour * 3600 + t->minute * 60 + t->second,
                      [&] { return format_long_time(*t, cache.time_context().locale); });
}

bool TimeColumnInfo::less_impl(const FileParameters& a, const FileParameters& b, bool descending) const {
    if (!ZELK_CHECK(a.time && b.time))
        return false;
    // Listings always fill all three; an absent time (the "." row) orders as the earliest.
    const std::optional<LocalDateTime>& ta = (*a.time).*time_member_;
    const std::optional<LocalDateTime>& tb = (*b.time).*time_member_;
    // std::optional orders an empty value before any value, so absent times come first when
    // ascending and last when descending. Descending swaps the operands instead of negating, so
    // equal times give false both ways and the order stays strict.
    return descending ? tb < ta : ta < tb;
}

} // namespace zelk
