/*
 * Tests the calendar arithmetic of LocalDateTime, the conversion of file times to local time, and
 * locale-driven formatting. LocalDateTime supplies day numbers and weekdays. format_number_n0,
 * format_date and format_long_time render values for a named locale. time_to_string combines these
 * with a TimeFormatContext, which holds a current local time and a locale name. From that it picks
 * Today or Yesterday, a weekday word, or a full date. The expected strings assume the en-US and
 * de-DE forms of the system locales.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "filelist/locale_format.h"
#include "filelist/local_date_time.h"
#include "filelist/time_formatter.h"

namespace zelk {
namespace {

TEST(LocalDateTime, DayNumbersAndWeekdaysFollowTheCalendar) {
    struct Case {
        LocalDateTime date;
        int day_of_week;
    };
    // Monday is 1 and Thursday is 4, so 1 January 1970 expects 4 and 31 December 9999 expects 5.
    const Case cases[] = {
        {{1, 1, 1}, 1},        // the smallest value was a Monday
        {{1600, 2, 29}, 2},    // a leap day before 1601
        {{1970, 1, 1}, 4},
        {{2000, 2, 29}, 2},
        {{2026, 12, 14}, 1},
        {{9999, 12, 31}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.year);
        EXPECT_EQ(c.date.day_of_week(), c.day_of_week);
        // Converting the day number back must give the same date, so day_number and
        // from_day_number must invert each other across years 1 to 9999.
        EXPECT_EQ(LocalDateTime::from_day_number(c.date.day_number()), c.date);
    }
    const LocalDateTime march_first{2024, 3, 1};
    // Stepping back one day from 1 March 2024 must land on the leap day, 29 February.
    EXPECT_EQ(LocalDateTime::from_day_number(march_first.day_number() - 1), (LocalDateTime{2024, 2, 29}));
}

TEST(LocalDateTime, FileTimesThatDoNotConvertGiveTheSmallestValue) {
    // The test expects these unconvertible values to fall back to min_value rather than fail.
    EXPECT_EQ(local_time_from_file_time(0x8000000000000000ull), LocalDateTime::min_value());
    EXPECT_EQ(local_time_from_file_time(0xFFFFFFFFFFFFFFFFull), LocalDateTime::min_value());
    // Year 30000 converts for the system but lies beyond 9999.
    EXPECT_EQ(local_time_from_file_time(0x7FFF000000000000ull), LocalDateTime::min_value());

    // 2020-06-15 12:00 UTC: whatever the zone, the local date is within a day of it.
    const LocalDateTime converted = local_time_from_file_time(132366672000000000ull);
    // The local date may differ from the UTC date by the zone offset, so only the year, the month
    // and a day between 14 and 16 are checked.
    EXPECT_EQ(converted.year, 2020);
    EXPECT_EQ(converted.month, 6);
    EXPECT_GE(converted.day, 14);
    EXPECT_LE(converted.day, 16);
}

TEST(LocaleFormat, NumbersAreGroupedByTheLocale) {
    EXPECT_EQ(format_number_n0(0, L"en-US"), L"0");
    EXPECT_EQ(format_number_n0(999, L"en-US"), L"999");
    EXPECT_EQ(format_number_n0(1234567, L"en-US"), L"1,234,567");
    // The largest 64-bit value, at 20 digits, must still be grouped in full.
    EXPECT_EQ(format_number_n0(18446744073709551615ull, L"en-US"), L"18,446,744,073,709,551,615");
    EXPECT_EQ(format_number_n0(1234567, L"de-DE"), L"1.234.567");
}

TEST(LocaleFormat, DatesBefore1601AreWrittenInTheLocaleForm) {
    // Year 1 lies before the 1601 start of file times, yet it must still follow the locale's
    // pattern, with a four-digit year.
    EXPECT_EQ(format_date({1, 1, 1}, false, L"en-US"), L"1/1/0001");
    EXPECT_EQ(format_date({1, 1, 1}, true, L"en-US"), L"Monday, January 1, 0001");
    EXPECT_EQ(format_date({2026, 12, 14}, false, L"en-US"), L"12/14/2026");
    EXPECT_EQ(format_date({2026, 12, 14}, true, L"en-US"), L"Monday, December 14, 2026");
    EXPECT_EQ(format_long_time({1, 1, 1, 0, 0, 0}, L"en-US"), L"12:00:00 AM");
}

TEST(TimeFormatter, WordsNameTheDaysOfTheCurrentWeek) {
    // Wednesday 2026-12-16; en-US weeks start on Sunday, de-DE weeks on Monday.
    const TimeFormatContext us{{2026, 12, 16, 18, 0, 0}, L"en-US"};
    const TimeFormatContext de{{2026, 12, 16, 18, 0, 0}, L"de-DE"};
    struct Case {
        const char* label;
        LocalDateTime t;
        bool long_date;
        const TimeFormatContext& context;
        const wchar_t* expected;
    };
    // The reference time is 18:00 on Wednesday 16 December. Today and Yesterday take precedence.
    // Other earlier days of the current week show their weekday name. Days before the week start,
    // future days and the same weekday a year earlier show a short or long date, depending on
    // long_date. The 13th falls in the en-US week but not the de-DE one.
    const Case cases[] = {
        {"today", {2026, 12, 16, 10, 15, 30}, false, us, L"Today 10:15:30 AM"},
        {"yesterday", {2026, 12, 15, 23, 59, 59}, false, us, L"Yesterday 11:59:59 PM"},
        {"two days ago", {2026, 12, 14, 8, 0, 0}, false, us, L"Monday 8:00:00 AM"},
        {"first day of the week", {2026, 12, 13, 8, 0, 0}, false, us, L"Sunday 8:00:00 AM"},
        {"last week, short date", {2026, 12, 12, 8, 0, 0}, false, us, L"12/12/2026 8:00:00 AM"},
        {"last week, long date", {2026, 12, 12, 8, 0, 0}, true, us, L"Saturday, December 12, 2026 8:00:00 AM"},
        {"tomorrow", {2026, 12, 17, 8, 0, 0}, false, us, L"12/17/2026 8:00:00 AM"},
        {"a year ago on the same weekday", {2025, 12, 17, 8, 0, 0}, false, us, L"12/17/2025 8:00:00 AM"},
        {"monday in a monday week", {2026, 12, 14, 8, 0, 0}, false, de, L"Montag 08:00:00"},
        {"sunday before a monday week", {2026, 12, 13, 8, 0, 0}, false, de, L"13.12.2026 08:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(time_to_string(c.t, c.long_date, L"Today", L"Yesterday", c.context), c.expected);
    }
}

TEST(TimeFormatter, OnTheFirstDayOfTheWeekOnlyTodayAndYesterdayHaveWords) {
    const TimeFormatContext sunday{{2026, 12, 13, 12, 0, 0}, L"en-US"};
    // On Sunday the 13th, the first day of an en-US week, the 12th still counts as Yesterday. The
    // 11th, two days back, lies outside the week and gets a date.
    EXPECT_EQ(time_to_string(LocalDateTime{2026, 12, 12, 9, 0, 0}, false, L"Today", L"Yesterday", sunday),
              L"Yesterday 9:00:00 AM");
    EXPECT_EQ(time_to_string(LocalDateTime{2026, 12, 11, 9, 0, 0}, false, L"Today", L"Yesterday", sunday),
              L"12/11/2026 9:00:00 AM");
}

TEST(TimeFormatter, AnAbsentTimeIsEmpty) {
    // An empty time gives an empty string whatever long_date is, even when no context is passed.
    EXPECT_EQ(time_to_string(std::nullopt, true, L"Today", L"Yesterday"), L"");
}

} // namespace
} // namespace zelk
