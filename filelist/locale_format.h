#pragma once

#include <cstdint>
#include <string>

#include "filelist/local_date_time.h"

namespace zelk {

// Texts in a locale's own forms. `locale` is a locale name such as L"en-US"; null means
// the user's locale, which is what the lists show. Tests pass a fixed name.

// Digits grouped by the locale's separator, no decimals ("N0": 1,234,567).
std::wstring format_number_n0(std::uint64_t value, const wchar_t* locale = nullptr);
// What that format reads of the locale, read once for many numbers.
struct NumberFormat {
    const wchar_t* locale = nullptr;
    std::wstring decimal;
    std::wstring thousand;
    unsigned leading_zero = 1;
    unsigned grouping = 3;
    unsigned negative_order = 1;
};
NumberFormat number_format_n0(const wchar_t* locale = nullptr);
// Appends the number as format_number_n0 writes it.
void append_number_n0(std::wstring& out, std::uint64_t value, const NumberFormat& format);
// The locale's long or short date form; years before 1601 too.
std::wstring format_date(const LocalDateTime& t, bool long_date, const wchar_t* locale = nullptr);
// The locale's long time form.
std::wstring format_long_time(const LocalDateTime& t, const wchar_t* locale = nullptr);
// 0 Sunday to 6 Saturday.
int first_day_of_week(const wchar_t* locale = nullptr);
// The full name of a weekday, 0 Sunday to 6 Saturday.
std::wstring day_name(int day_of_week, const wchar_t* locale = nullptr);

} // namespace zelk
