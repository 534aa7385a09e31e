/*
 * Parses and formats local dates and times by the pictures of a DateCulture, which from_locale
 * fills from the platform's locale data. parse_date_time reads the short-date picture and, when
 * more than blanks follow, the time picture, both through PictureReader into one shared Fields
 * record; only then does make_date_time check the ranges and apply the AM/PM designator.
 * Formatting hands the same pictures to the platform's date and time formatters, and
 * local_time_to_file_time converts a local time through the current time zone into a FILETIME
 * count.
 */
#include "search/date_time_parser.h"

#include <windows.h>

#include <cwctype>

#include "core/string_helper.h"

namespace zelk {

namespace {

// 128 wide characters including the null; a failed call or a value that does not fit returns 0 and
// so an empty string. A null locale means the user's default.
std::wstring locale_info(const wchar_t* locale, LCTYPE type) {
    wchar_t buffer[128] = {};
    const int n = ::GetLocaleInfoEx(locale ? locale : LOCALE_NAME_USER_DEFAULT, type, buffer, 128);
    return n > 0 ? std::wstring(buffer) : std::wstring();
}

bool is_blank(wchar_t c) { return std::iswspace(c) != 0; }

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool leap_year(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12; make_date_time checks the month before calling.
unsigned days_in_month(unsigned y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Date fields start at -1, so a picture lacking one fails the range check in make_date_time; time
// fields start at 0, so a date alone means midnight.
struct Fields {
    int year = -1;
    int month = -1;
    int day = -1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool twelve_hour = false;
    int designator = -1;   // 0 AM, 1 PM
};

// Reads `text` from `pos` by one picture; true when every field of the picture was read.
class PictureReader {
public:
    // pos is held by reference: the caller sees how far the reader got, and the time reader starts
    // where the date reader stopped.
    PictureReader(std::wstring_view text, std::size_t& pos, const DateCulture& culture, Fields& fields)
        : text_(text), pos_(pos), culture_(culture), fields_(fields) {}

    bool read(std::wstring_view picture) {
        std::size_t i = 0;
        while (i < picture.size()) {
            const wchar_t c = picture[i];
            // Quoted text must match the input, compared with lowercase_equal; an unclosed quote
            // runs to the end of the picture.
            if (c == L'\'') {
                const std::size_t end = picture.find(L'\'', i + 1);
                const std::wstring_view literal =
                    picture.substr(i + 1, (end == std::wstring_view::npos ? picture.size() : end) - i - 1);
                if (!literal_text(literal))
                    return false;
                i = end == std::wstring_view::npos ? picture.size() : end + 1;
                continue;
            }
            // Repeated letters form one field: "yyyy" is y with a run of 4.
            std::size_t run = 1;
            while (i + run < picture.size() && picture[i + run] == c)
                ++run;
            if (!field(c, run))
                return false;
            i += run;
        }
        return true;
    }

private:
    bool field(wchar_t c, std::size_t run) {
        switch (c) {
        case L'd':
            // Three or more d's are a weekday name: any letters are skipped, at least one
            // required, and the day is not set from them.
            if (run >= 3)
                return skip_letters();
            return number(1, 2, fields_.day);
        case L'M':
            if (run >= 3)
                return month_name();
            return number(1, 2, fields_.month);
        case L'y':
            if (run == 2 || run == 1) {
                int year = 0;
                if (!number(1, 2, year))
                    return false;
                // Two-digit years pivot at 50: 49 gives 2049, 50 gives 1950.
                fields_.year = year < 50 ? 2000 + year : 1900 + year;
                return true;
            }
            return number(1, 4, fields_.year);
        case L'g':
            // An era marker may be missing: nothing read still succeeds.
            return skip_letters_and_dots();
        case L'h':
            // h makes make_date_time demand an hour from 1 to 12.
            fields_.twelve_hour = true;
            return number(1, 2, fields_.hour);
        case L'H':
            return number(1, 2, fields_.hour);
        case L'm':
            return number(1, 2, fields_.minute);
        case L's':
            return number(1, 2, fields_.second);
        case L'f': {
            int fraction = 0;
            const std::size_t start = pos_;
            // Up to run digits are read, then scaled to three digits. Example: "ff" over "5" gives
            // 500; "ffff" over "1234" gives 123. The result stays within 0 to 999.
            if (!number(1, run, fraction))
                return false;
            for (std::size_t n = pos_ - start; n < 3; ++n)
                fraction *= 10;
            for (std::size_t n = pos_ - start; n > 3; --n)
                fraction /= 10;
            fields_.millisecond = fraction;
            return true;
        }
        case L't':
            return designator(run == 1);
        default:
            // A blank in the picture matches any amount of white space, none included.
            if (is_blank(c)) {
                skip_blanks();
                return true;
            }
            // Any other picture character is a separator that must appear in the input as often as
            // it is repeated.
            for (std::size_t n = 0; n < run; ++n) {
                if (pos_ >= text_.size() || text_[pos_] != c)
                    return false;
                ++pos_;
            }
            return true;
        }
    }

    bool number(std::size_t min_digits, std::size_t max_digits, int& out) {
        std::size_t n = 0;
        int value = 0;
        // Greedy and without a sign: with max_digits 2, "2024" yields 20, and the value is never
        // negative.
        while (n < max_digits && pos_ < text_.size() && text_[pos_] >= L'0' && text_[pos_] <= L'9') {
            value = value * 10 + (text_[pos_] - L'0');
            ++pos_;
            ++n;
        }
        if (n < min_digits)
            return false;
        out = value;
        return true;
    }

    bool literal_text(std::wstring_view literal) {
        // The length is checked first so the substring never runs past the text; an empty literal
        // always matches.
        if (text_.size() - pos_ < literal.size() || !lowercase_equal(text_.substr(pos_, literal.size()), literal))
            return false;
        pos_ += literal.size();
        return true;
    }

    bool skip_letters() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::iswalpha(text_[pos_]))
            ++pos_;
        return pos_ > start;
    }

    bool skip_letters_and_dots() {
        while (pos_ < text_.size() && (std::iswalpha(text_[pos_]) || text_[pos_] == L'.'))
            ++pos_;
        return true;
    }

    // The longest full or abbreviated month name at the position.
    bool month_name() {
        // Only names longer than the best so far are tried, so for "June" the full name beats
        // "Jun" and no letters are left behind; on equal length the one found first stays.
        std::size_t best = 0;
        int month = -1;
        for (const auto* names : {&culture_.month_names, &culture_.abbreviated_month_names}) {
            for (std::size_t m = 0; m < names->size() && m < 12; ++m) {
                const std::wstring& name = (*names)[m];
                if (name.empty() || name.size() <= best || text_.size() - pos_ < name.size())
                    continue;
                if (lowercase_equal(text_.substr(pos_, name.size()), name)) {
                    best = name.size();
                    month = static_cast<int>(m) + 1;
                }
            }
        }
        if (month < 0)
            return false;
        pos_ += best;
        fields_.month = month;
        return true;
    }

    bool designator(bool first_letter_only) {
        const std::wstring* words[] = {&culture_.am, &culture_.pm};
        // AM is tried before PM, and empty words are skipped; literal_text advances the position
        // only on a match.
        for (int i = 0; i < 2; ++i) {
            std::wstring_view word = *words[i];
            if (word.empty())
                continue;
            if (first_letter_only)
                word = word.substr(0, 1);
            if (literal_text(word)) {
                fields_.designator = i;
                return true;
            }
        }
        // A time typed without the designator reads as written.
        return true;
    }

    void skip_blanks() {
        while (pos_ < text_.size() && is_blank(text_[pos_]))
            ++pos_;
    }

    std::wstring_view text_;
    std::size_t& pos_;
    const DateCulture& culture_;
    Fields& fields_;
};

std::optional<LocalDateTime> make_date_time(const Fields& f) {
    if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > static_cast<int>(days_in_month(f.year, f.month)))
        return std::nullopt;
    int hour = f.hour;
    // 12 AM becomes 0, 1 PM becomes 13, and 12 PM stays 12.
    if (f.twelve_hour) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        if (f.designator == 0 && hour == 12)
            hour = 0;
        else if (f.designator == 1 && hour != 12)
            hour += 12;
    } else if (hour > 23 || (f.designator == 1 && hour > 12)) {
        return std::nullopt;
    } else if (f.designator == 1 && hour < 12) {
        hour += 12;
    }
    if (f.minute > 59 || f.second > 59)
        return std::nullopt;
    LocalDateTime t;
    t.year = static_cast<std::uint16_t>(f.year);
    t.month = static_cast<std::uint16_t>(f.month);
    t.day = static_cast<std::uint16_t>(f.day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(f.minute);
    t.second = static_cast<std::uint16_t>(f.second);
    t.millisecond = static_cast<std::uint16_t>(f.millisecond);
    return t;
}

std::wstring format_with(const LocalDateTime& value, const DateCulture& culture, bool date) {
    SYSTEMTIME st;
    value.to_system_time(st);
    // The DateCulture's pictures are passed explicitly, so they override the locale's current
    // formats; a failure or output beyond 256 characters gives an empty string.
    const wchar_t* locale = culture.locale.empty() ? LOCALE_NAME_USER_DEFAULT : culture.locale.c_str();
    const std::wstring& picture = date ? culture.short_date : culture.long_time;
    wchar_t buffer[256] = {};
    const int n = date ? ::GetDateFormatEx(locale, 0, &st, picture.c_str(), buffer, 256, nullptr)
                       : ::GetTimeFormatEx(locale, 0, &st, picture.c_str(), buffer, 256);
    return n > 0 ? std::wstring(buffer) : std::wstring();
}

} // namespace

DateCulture DateCulture::from_locale(const wchar_t* locale) {
    DateCulture culture;
    if (locale)
        culture.locale = locale;
    culture.short_date = locale_info(locale, LOCALE_SSHORTDATE);
    culture.long_time = locale_info(locale, LOCALE_STIMEFORMAT);
    culture.am = locale_info(locale, LOCALE_S1159);
    culture.pm = locale_info(locale, LOCALE_S2359);
    // The twelve month-name constants are consecutive, so adding m selects month m + 1; a failed
    // lookup leaves an empty name, which month_name skips.
    for (LCTYPE m = 0; m < 12; ++m) {
        culture.month_names.push_back(locale_info(locale, LOCALE_SMONTHNAME1 + m));
        culture.abbreviated_month_names.push_back(locale_info(locale, LOCALE_SABBREVMONTHNAME1 + m));
    }
    return culture;
}

std::optional<LocalDateTime> parse_date_time(std::wstring_view text, const DateCulture& culture) {
    std::size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos]))
        ++pos;
    Fields fields;
    if (!PictureReader(text, pos, culture, fields).read(culture.short_date))
        return std::nullopt;
    std::size_t after_date = pos;
    while (after_date < text.size() && is_blank(text[after_date]))
        ++after_date;
    // Nothing but blanks after the date means a date alone, with a time of midnight.
    if (after_date < text.size()) {
        // A time stuck to the date, as in "5/3/2024T10:00", is rejected.
        if (after_date == pos && pos > 0 && !is_blank(text[pos - 1]))
            return std::nullopt;   // the time must be set apart by a blank
        pos = after_date;
        if (!PictureReader(text, pos, culture, fields).read(culture.long_time))
            return std::nullopt;
        while (pos < text.size() && is_blank(text[pos]))
            ++pos;
        // Trailing blanks are allowed; anything else left over fails the parse.
        if (pos < text.size())
            return std::nullopt;
    }
    return make_date_time(fields);
}

std::wstring format_short_date(const LocalDateTime& date, const DateCulture& culture) {
    return format_with(date, culture, true);
}

std::wstring format_long_time(const LocalDateTime& time, const DateCulture& culture) {
    return format_with(time, culture, false);
}

std::optional<std::uint64_t> local_time_to_file_time(const LocalDateTime& local) {
    // FILETIME counts from 1601, so earlier years cannot be represented.
    if (local.year < 1601)
        return std::nullopt;
    SYSTEMTIME st;
    local.to_system_time(st);
    SYSTEMTIME utc;
    // A null time zone means the currently active one.
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc))
        return std::nullopt;
    FILETIME ft;
    if (!::SystemTimeToFileTime(&utc, &ft))
        return std::nullopt;
    // Joins the two 32-bit halves into one count of 100-nanosecond intervals since 1601 UTC.
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

} // namespace zelk
