#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filelist/local_date_time.h"

namespace zelk {

// The forms in which the filter language reads and writes dates and times: the short
// date picture, the long time picture ("M/d/yyyy", "h:mm:ss tt"), the AM and PM words
// and the month names. Made from a locale; tests may set every field themselves.
struct DateCulture {
    std::wstring locale;   // empty: the user's locale
    std::wstring short_date;
    std::wstring long_time;
    std::wstring am;
    std::wstring pm;
    std::vector<std::wstring> month_names;              // January first
    std::vector<std::wstring> abbreviated_month_names;

    // The user's forms when `locale` is null.
    static DateCulture from_locale(const wchar_t* locale = nullptr);
};

// A date in the short date form, optionally followed by blanks and a time in the long
// time form; a date alone is its midnight. Surrounding blanks are allowed; anything
// else left over, or a date that does not exist, gives nothing.
std::optional<LocalDateTime> parse_date_time(std::wstring_view text, const DateCulture& culture);

// The date in the culture's short date form.
std::wstring format_short_date(const LocalDateTime& date, const DateCulture& culture);
// The time in the culture's long time form.
std::wstring format_long_time(const LocalDateTime& time, const DateCulture& culture);

// A local time as a UTC file time; nothing before 1601 or where the zone refuses it.
std::optional<std::uint64_t> local_time_to_file_time(const LocalDateTime& local);

} // namespace zelk
