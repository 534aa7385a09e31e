/*
 * Formats numbers, dates, times and weekday names in a locale's forms. It reads the locale's
 * settings with GetLocaleInfoEx and hands them to the system's format calls. Number settings are
 * read into a NumberFormat once so that many numbers can reuse them, and the grouping text is
 * turned into NUMBERFMT's packed value. Dates before 1601, which the system cannot format, are
 * shifted 2000 years forward and printed with the real year written into the picture as quoted
 * text.
 */
#include "filelist/locale_format.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

namespace zelk {

namespace {

std::wstring locale_info(const wchar_t* locale, LCTYPE type) {
    wchar_t buffer[128];
    const int length = ::GetLocaleInfoEx(locale, type, buffer, 128);
    // The returned length counts the terminating null. A return of 0, from a failure or a text
    // over 127 units, gives an empty text.
    return length > 0 ? std::wstring(buffer, static_cast<std::size_t>(length - 1)) : std::wstring();
}

unsigned locale_number(const wchar_t* locale, LCTYPE type, unsigned fallback) {
    const std::wstring text = locale_info(locale, type);
    if (text.empty())
        return fallback;
    unsigned value = 0;
    for (wchar_t c : text) {
        // Any non-digit, a sign included, makes the whole setting fall back.
        if (c < L'0' || c > L'9')
            return fallback;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    return value;
}

// LOCALE_SGROUPING to NUMBERFMT's form: "3;0" -> 3, "3;2;0" -> 32, "3" -> 30.
// (Wine's own default number format gets "3;0" wrong: 1234,567.)
unsigned grouping_value(std::wstring_view text) {
    unsigned value = 0;
    bool ends_in_zero = false;
    // The loop runs while start ≤ size, so a trailing ';' still yields a last, empty piece. An
    // empty text gives 0, no grouping.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(L';', start);
        if (end == std::wstring_view::npos)
            end = text.size();
        const std::wstring_view piece = text.substr(start, end - start);
        ends_in_zero = piece == L"0";
        if (!ends_in_zero && !piece.empty())
            for (wchar_t c : piece)
                if (c >= L'0' && c <= L'9')
                    value = value * 10 + static_cast<unsigned>(c - L'0');
        start = end + 1;
    }
    // Zero pieces add nothing, and only the last piece decides whether a 0 digit is appended.
    // Example: "0;3" ends in 3, so its value 3 becomes 30.
    return ends_in_zero || value == 0 ? value : value * 10;
}

std::wstring call_date_format(const wchar_t* locale, DWORD flags, const SYSTEMTIME& st, const wchar_t* picture) {
    wchar_t buffer[256];
    const int length = ::GetDateFormatEx(locale, flags, &st, picture, buffer, 256, nullptr);
    return length > 0 ? std::wstring(buffer, static_cast<std::size_t>(length - 1)) : std::wstring();
}

// The date picture with every run of 'y' outside quotes replaced by the quoted year.
std::wstring picture_with_literal_year(std::wstring_view picture, unsigned year) {
    std::wstring result;
    bool quoted = false;
    for (std::size_t i = 0; i < picture.size();) {
        const wchar_t c = picture[i];
        // Quotes switch literal mode on and off, and a doubled quote switches it twice. A y inside
        // quoted text is therefore kept as written.
        if (c == L'\'') {
            quoted = !quoted;
            result += c;
            ++i;
            continue;
        }
        if (quoted || c != L'y') {
            result += c;
            ++i;
            continue;
        }
        std::size_t run = 0;
        while (i + run < picture.size() && picture[i + run] == L'y')
            ++run;
        i += run;
        // Runs of one or two y take the year modulo 100, and the digits are padded to the run's
        // width, four at most. Example: year 987 gives '0987' for yyyy and '87' for yy; year 5
        // gives '05' for yy.
        std::wstring digits = std::to_wstring(run <= 2 ? year % 100 : year);
        const std::size_t width = run == 1 ? 1 : (run == 2 ? 2 : (run == 3 ? 3 : 4));
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), L'0');
        result += L'\'' + digits + L'\'';
    }
    return result;
}

} // namespace

std::wstring format_number_n0(std::uint64_t value, const wchar_t* locale) {
    std::wstring text;
    append_number_n0(text, value, number_format_n0(locale));
    return text;
}

NumberFormat number_format_n0(const wchar_t* locale) {
    NumberFormat format;
    format.locale = locale;
    format.decimal = locale_info(locale, LOCALE_SDECIMAL);
    format.thousand = locale_info(locale, LOCALE_STHOUSAND);
    format.leading_zero = locale_number(locale, LOCALE_ILZERO, 1);
    format.grouping = grouping_value(locale_info(locale, LOCALE_SGROUPING));
    format.negative_order = locale_number(locale, LOCALE_INEGNUMBER, 1);
    return format;
}

void append_number_n0(std::wstring& out, std::uint64_t value, const NumberFormat& format) {
    NUMBERFMTW system{};
    system.NumDigits = 0;
    system.LeadingZero = format.leading_zero;
    system.Grouping = format.grouping;
    system.lpDecimalSep = const_cast<wchar_t*>(format.decimal.c_str());
    system.lpThousandSep = const_cast<wchar_t*>(format.thousand.c_str());
    system.NegativeOrder = format.negative_order;
    wchar_t digits[24];
    int n = 0;
    // The value becomes the plain digit string GetNumberFormatEx reads. A uint64 has at most 20
    // digits, which fits the 24-unit buffer together with its null.
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value > 0);
    std::reverse(digits, digits + n);
    digits[n] = L'\0';
    wchar_t buffer[128];
    const int length = ::GetNumberFormatEx(format.locale, 0, digits, &system, buffer, 128);
    // On failure the ungrouped digits are written, so the number is never lost.
    if (length > 0)
        out.append(buffer, static_cast<std::size_t>(length - 1));
    else
        out.append(digits, static_cast<std::size_t>(n));
}

std::wstring format_date(const LocalDateTime& t, bool long_date, const wchar_t* locale) {
    SYSTEMTIME st;
    if (t.year >= 1601) {
        t.to_system_time(st);
        return call_date_format(locale, long_date ? DATE_LONGDATE : DATE_SHORTDATE, st, nullptr);
    }
    // The system formats no year before 1601. 2000 years are five whole 400-year cycles
    // of the calendar, so the same day 2000 years later has the same weekday.
    LocalDateTime shifted = t;
    shifted.year = static_cast<std::uint16_t>(t.year + 2000);
    shifted.to_system_time(st);
    const std::wstring picture = locale_info(locale, long_date ? LOCALE_SLONGDATE : LOCALE_SSHORTDATE);
    // With a picture the flags stay 0, and the year is already literal text. Example: year 5 is
    // formatted as the same day of 2005, with yyyy written as '0005'.
    return call_date_format(locale, 0, st, picture_with_literal_year(picture, t.year).c_str());
}

std::wstring format_long_time(const LocalDateTime& t, const wchar_t* locale) {
    // The date does not show; a year the system accepts keeps years before 1601 working.
    LocalDateTime time_only = t;
    time_only.year = 2001;
    time_only.month = 1;
    time_only.day = 1;
    SYSTEMTIME st;
    time_only.to_system_time(st);
    wchar_t buffer[128];
    const int length = ::GetTimeFormatEx(locale, 0, &st, nullptr, buffer, 128);
    // The same length rule as locale_info applies: the count includes the null, and 0 gives an
    // empty text.
    return length > 0 ? std::wstring(buffer, static_cast<std::size_t>(length - 1)) : std::wstring();
}

int first_day_of_week(const wchar_t* locale) {
    // The locale counts 0 Monday to 6 Sunday.
    const unsigned monday_based = locale_number(locale, LOCALE_IFIRSTDAYOFWEEK, 6);
    // Example: 0 (Monday) gives 1 and 6 (Sunday) gives 0. An unreadable setting falls back to 6,
    // so Sunday.
    return static_cast<int>((monday_based + 1) % 7);
}

std::wstring day_name(int day_of_week, const wchar_t* locale) {
    // LOCALE_SDAYNAME1 is Monday, LOCALE_SDAYNAME7 Sunday.
    const int monday_based = (day_of_week + 6) % 7;
    // Example: 0 (Sunday) gives 6, which is LOCALE_SDAYNAME7. The day-name constants run
    // consecutively from LOCALE_SDAYNAME1.
    return locale_info(locale, static_cast<LCTYPE>(LOCALE_SDAYNAME1 + monday_based));
}

} // namespace zelk
