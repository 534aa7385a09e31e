/*
 * Checks the parsing and evaluation of search filters. DimensionalSize reads byte counts with
 * units in powers of 1024 and rejects overflow. FindFileDataFilter parses expressions over Size,
 * Attributes, and the Created, Modified and Accessed times, joined by "|", "&" and parentheses,
 * with the two operators taking equal precedence from the left. The filter is checked against
 * FindFileData entries made by entry(). Time filters get a fixed culture and a clock read from the
 * fixture, so "Today" and "Yesterday" can be moved. The date parser is checked per culture and
 * through format-then-parse round trips. Deep nesting runs on program_stack, and copies of one
 * filter are matched in threads.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ui_strings.h"
#include "filesystem/find_file_data.h"
#include "search/date_time_parser.h"
#include "search/dimensional_size.h"
#include "search/find_file_data_filter.h"
#include "tests/search/program_stack.h"

namespace zelk {
namespace {

// A function-local static, built once on first use and shared by every test, including those
// running in threads.
const UIStrings& strings() {
    static const UIStrings table;
    return table;
}

// The default attributes 0x80 are FILE_ATTRIBUTE_NORMAL, and the name is always "x", so only size
// and attributes vary.
FindFileData entry(std::uint64_t size, std::uint32_t attributes = 0x80) {
    FindFileData data(FileName(L"x"));
    data.size = size;
    data.attributes = FileAttributes(attributes);
    return data;
}

// One second in the tick unit of the file times set below, so t ± second lands one second either
// side of a moment.
constexpr std::uint64_t second = 10'000'000;

TEST(DimensionalSize, ReadsBytesAndUnitsOfPowersOf1024) {
    const DimensionalSize sizes(strings());
    struct Case {
        const wchar_t* text;
        std::optional<std::uint64_t> value;
    };
    // For example, "2MB" is 2 × 1024² = 2097152 and "5G" is 5 × 1024³. "16777215 TB" is (2^24 − 1)
    // × 2^40, just under 2^64. "16383PB" would also fit, so it is the unit that is refused there,
    // as is the lower-case "kb".
    const Case cases[] = {
        {L"1 KB", 1024},
        {L"1KB", 1024},
        {L"2MB", 2097152},
        {L"2 MB", 2097152},
        {L"2 K", 2048},
        {L"5G", 5368709120ull},
        {L"1 TB", 1099511627776ull},
        {L"1", 1},
        {L"0", 0},
        {L"-0", 0},
        {L"+7", 7},
        {L" 12 ", 12},
        {L"5000000000000", 5000000000000ull},
        {L"16383PB", std::nullopt},
        {L"16777215 TB", 16777215ull * 1099511627776ull},
        {L"16777216 TB", std::nullopt},   // one more overflows 64 bits
        {L"", std::nullopt},
        {L"x", std::nullopt},
        {L"-1", std::nullopt},
        {L"1*", std::nullopt},
        {L"1 *", std::nullopt},
        {L"25GG", std::nullopt},
        {L"1 kb", std::nullopt},
        {L"1,000", std::nullopt},
        {L"25000000000TB", std::nullopt},
        {L"25000000000000000000000000", std::nullopt},
        {L"K", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(sizes.try_parse(c.text), c.value);
        // is_valid must agree with try_parse on every text.
        EXPECT_EQ(sizes.is_valid(c.text), c.value.has_value());
    }
    // parse gives the plain number, here 3 × 1024.
    EXPECT_EQ(sizes.parse(L"3 K"), 3072u);
}

TEST(FindFileDataFilter, ValidityOfExpressions) {
    struct Case {
        const wchar_t* text;
        bool valid;
    };
    // Only Attributes takes "=" and "!=". Size and times take only "<" and ">", so "Size = 10" and
    // "Modified = 1/2/2020" are invalid.
    const Case cases[] = {
        {L"", true},
        {L"   ", false},
        {L"Attributes = Hidden", true},
        {L"Attributes = hidden", true},
        {L"Attributes=Directory", true},
        {L"Attributes != Read-only", true},
        {L"Attributes = Not content indexed", true},
        {L"Attributes > Hidden", false},
        {L"Attributes = *", false},
        {L"* = Hidden", false},
        {L"Size >= 10", false},   // the value would be "= 10"
        {L"size > 10", false},
        {L"Size = 10", false},
        {L"Size > 10 Attributes = Hidden", false},
        {L"Size > 10 &", false},
        {L"(Size > 10", false},
        {L"Size > 10)", false},
        {L"()", false},
        {L"( )", false},
        {L"Size > 10 | (Size < 2 & Attributes = Hidden)", true},
        {L"  ( Size > 10 )  ", true},
        {L"Size", false},
        {L"Modified > 13/45/2020", false},
        {L"Modified > 1/2/1600", false},   // a date before file times begin
        {L"Modified > 1/2/2020", true},
        {L"Modified = 1/2/2020", false},
        {L"Created > Today", true},
        {L"Created > Yesterday 10:00:00 PM", true},
        {L"Created > today", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        // The en-US culture and current_local_time are passed explicitly, so the date cases are
        // read as month/day/year.
        EXPECT_EQ(FindFileDataFilter(strings(), c.text, DateCulture::from_locale(L"en-US"), &current_local_time)
                      .is_valid(),
                  c.valid);
    }
    EXPECT_FALSE(FindFileDataFilter(strings(), L"   ").match(entry(1)));
    // Size > 1 holds for 5 bytes, but the unknown property "Bogus" makes the whole text invalid,
    // and an invalid filter matches nothing.
    EXPECT_FALSE(FindFileDataFilter(strings(), L"Size > 1 & Bogus = 1").match(entry(5)));
}

TEST(FindFileDataFilter, SizesAttributesAndOperators) {
    struct Case {
        const wchar_t* text;
        std::uint64_t size;
        std::uint32_t attributes;
        bool match;
    };
    // Attributes compare by bit: 0x2 (hidden) together with 0x1 (read-only) still has the hidden
    // bit, so "= Hidden" matches. Size comparisons are strict, so 1024 is not "> 1 KB".
    const Case cases[] = {
        {L"", 0, 0x80, true},
        {L"Size > 10", 9, 0x80, false},
        {L"Size > 10", 11, 0x80, true},
        {L"Size > 10", 10, 0x80, false},
        {L"Size<10", 9, 0x80, true},
        {L"Size<10", 11, 0x80, false},
        {L"Size > 1 KB", 1024, 0x80, false},
        {L"Size > 1 KB", 1025, 0x80, true},
        {L"Size < 2 K", 2047, 0x80, true},
        {L"Attributes = Hidden", 0, 0x2 | 0x1, true},
        {L"Attributes = Hidden", 0, 0x1, false},
        {L"Attributes!=System", 0, 0x2, true},
        {L"Attributes!=System", 0, 0x4, false},
        {L"Size > 10 | Attributes = Hidden", 9, 0x4, false},
        {L"Size > 10 | Attributes = Hidden", 11, 0x4, true},
        {L"Size > 10 | Attributes = Hidden", 9, 0x2, true},
        {L"Size > 10 & Attributes = Hidden", 9, 0x4, false},
        {L"Size > 10 & Attributes = Hidden", 11, 0x2, true},
        {L"Size > 10 & Attributes = Hidden", 9, 0x2, false},
        {L"Size > 10 & Attributes = Hidden", 11, 0x4, false},
        // Equal precedence, from the left: (A or B) and C.
        {L"Size < 5 | Size > 20 & Attributes = Hidden", 3, 0x80, false},
        {L"Size < 5 | Size > 20 & Attributes = Hidden", 3, 0x2, true},
        {L"Size < 5 | (Size > 20 & Attributes = Hidden)", 3, 0x80, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.text)) << " size " << c.size
                                        << " attributes " << c.attributes);
        EXPECT_EQ(FindFileDataFilter(strings(), c.text).match(entry(c.size, c.attributes)), c.match);
    }
    const FindFileDataFilter ranges(strings(), L"(Size > 10 & Size < 12) | (Size > 20 & Size < 22)");
    // 10 is not above 10, 15 falls between the ranges, and 11 and 21 each fall inside one.
    const std::pair<std::uint64_t, bool> sizes[] = {{10, false}, {11, true}, {15, false}, {21, true}, {30, false}};
    for (const auto& [size, match] : sizes)
        EXPECT_EQ(ranges.match(entry(size)), match) << size;
}

// Parentheses of any depth parse, on a stack the size of the program's: never by recursion.
TEST(FindFileDataFilter, ParenthesesOfAnyDepth) {
    // reserve makes room for the whole result once, since the texts run to a million characters.
    const auto repeat = [](const std::wstring& text, std::size_t count) {
        std::wstring out;
        out.reserve(text.size() * count);
        for (std::size_t i = 0; i < count; ++i)
            out += text;
        return out;
    };
    struct Case {
        std::wstring text;
        bool valid;
        std::vector<std::pair<std::uint64_t, bool>> sizes;   // size, match
    };
    const std::size_t deep = 100'000;
    // The cases with one closing parenthesis too few or too many, and those with an empty or
    // unfinished group, are invalid, and so match nothing.
    const Case cases[] = {
        {repeat(L"(", deep) + L"Size > 10" + repeat(L")", deep), true, {{11, true}, {9, false}}},
        {repeat(L" ( ", deep) + L"Size > 10" + repeat(L" ) ", deep), true, {{11, true}, {9, false}}},
        // ((A | B) | B) ...: each group's operator waits for its closing parenthesis.
        {repeat(L"(", deep) + L"Size > 10" + repeat(L" | Size < 2)", deep), true,
         {{11, true}, {5, false}, {1, true}}},
        // A & (A & (... & B)): every operand waits on the stack for the innermost one.
        {repeat(L"Size > 10 & (", 20'000) + L"Size < 20" + repeat(L")", 20'000), true,
         {{15, true}, {25, false}, {5, false}}},
        {repeat(L"(", 1'000'000) + L"Size > 10" + repeat(L")", 1'000'000), true, {{11, true}}},
        {repeat(L"(", deep) + L"Size > 10" + repeat(L")", deep - 1), false, {{11, false}}},
        {repeat(L"(", deep) + L"Size > 10" + repeat(L")", deep + 1), false, {{11, false}}},
        {repeat(L"(", deep), false, {{11, false}}},
        {repeat(L"(", deep) + repeat(L")", deep), false, {{11, false}}},
        {repeat(L"(", deep) + L"Size > 10 &" + repeat(L")", deep), false, {{11, false}}},
    };
    // Run on program_stack, as with the masks, so that recursion per nesting level would overflow.
    program_stack::run([&] {
        for (const auto& c : cases) {
            // The first 24 characters are enough to tell the deep cases apart in a failure
            // message.
            SCOPED_TRACE(::testing::Message() << c.text.size() << " characters starting "
                                              << ::testing::PrintToString(c.text.substr(0, 24)));
            const FindFileDataFilter filter(strings(), c.text);
            EXPECT_EQ(filter.is_valid(), c.valid);
            for (const auto& [size, match] : c.sizes)
                EXPECT_EQ(filter.match(entry(size)), match) << size;
        }
    });
}

// Times one second either side of a moment, through a fixed clock and culture.
class FilterTimes : public testing::Test {
protected:
    static std::uint64_t file_time(const LocalDateTime& t) { return local_time_to_file_time(t).value(); }

    FindFileDataFilter filter(const std::wstring& text) const {
        // The clock lambda captures this and reads now each time it is called, so a test can move
        // the time after building the filter.
        return FindFileDataFilter(strings(), text, culture, [this] { return now; });
    }
    FindFileData created_at(std::uint64_t time) const {
        FindFileData data = entry(0);
        data.creation_time = time;
        return data;
    }

    DateCulture culture = DateCulture::from_locale(L"en-US");
    // The fixed moment is 10 March 2026, 14:25:36 local time.
    LocalDateTime now{2026, 3, 10, 14, 25, 36, 0};
};

TEST_F(FilterTimes, DateAndTimeOfNowAgainstOneSecondEitherSide) {
    // Printing with the same culture gives the exact text the filter must read back.
    const std::wstring printed = format_short_date(now, culture) + L" " + format_long_time(now, culture);
    EXPECT_EQ(printed, L"3/10/2026 2:25:36 PM");
    const std::uint64_t t = file_time(now);

    // The comparison is strict to the second: t − 1 s fails and t + 1 s passes.
    const auto created = filter(L"Created > " + printed);
    EXPECT_FALSE(created.match(created_at(t - second)));
    EXPECT_TRUE(created.match(created_at(t + second)));

    FindFileData modified_before = entry(0), modified_after = entry(0);
    modified_before.last_write_time = t - second;
    modified_after.last_write_time = t + second;
    const auto modified = filter(L"Modified < " + printed);
    EXPECT_TRUE(modified.match(modified_before));
    EXPECT_FALSE(modified.match(modified_after));

    FindFileData accessed_before = entry(0), accessed_after = entry(0);
    accessed_before.last_access_time = t - second;
    accessed_after.last_access_time = t + second;
    // With no blanks around "<", the text still parses, as the Size cases do.
    const auto accessed = filter(L"Accessed<" + printed);
    EXPECT_TRUE(accessed.match(accessed_before));
    EXPECT_FALSE(accessed.match(accessed_after));
}

TEST_F(FilterTimes, TodayAndYesterdayAreTheClocksDays) {
    // "Today" stands for midnight at the start of now's date, so a file created exactly at
    // midnight is not after it.
    const std::uint64_t midnight = file_time(now.date());
    for (const std::wstring text : {L"Created > Today", L"Created > 3/10/2026", L"Created>Today "}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(filter(text).match(created_at(midnight)));
        EXPECT_TRUE(filter(text).match(created_at(midnight + second)));
    }

    const LocalDateTime yesterday_now = [&] {
        // day_number − 1 steps back one calendar day, and copying the time gives 9 March 2026,
        // 14:25:36.
        LocalDateTime t = LocalDateTime::from_day_number(now.day_number() - 1);
        t.hour = now.hour;
        t.minute = now.minute;
        t.second = now.second;
        return t;
    }();
    const auto since_yesterday = filter(L"Created > Yesterday " + format_long_time(now, culture));
    const std::uint64_t y = file_time(yesterday_now);
    EXPECT_FALSE(since_yesterday.match(created_at(y - second)));
    EXPECT_TRUE(since_yesterday.match(created_at(y + second)));
}

TEST_F(FilterTimes, TodayFollowsTheClockAcrossMidnight) {
    // The filter is built once, while now is 10 March.
    const auto today = filter(L"Created > Today");
    const std::uint64_t noon_tomorrow = file_time(LocalDateTime{2026, 3, 11, 12, 0, 0, 0});
    const FindFileData late = created_at(file_time(LocalDateTime{2026, 3, 11, 0, 0, 1, 0}));
    EXPECT_TRUE(today.match(late));
    now = LocalDateTime{2026, 3, 11, 0, 0, 5, 0};
    // After now moves to 11 March, "Today" is 11 March 00:00, and both noon and 00:00:01 that day
    // are after it.
    EXPECT_TRUE(today.match(created_at(noon_tomorrow)));
    EXPECT_TRUE(today.match(late));
    now = LocalDateTime{2026, 3, 12, 0, 0, 5, 0};
    // On 12 March the same file from 11 March 00:00:01 is no longer after "Today", so the day is
    // read from the clock at each match.
    EXPECT_FALSE(today.match(late));
}

TEST(DateTimeParser, ReadsEachCulturesShortDateAndLongTime) {
    struct Case {
        const wchar_t* locale;
        const wchar_t* text;
        std::optional<LocalDateTime> value;
    };
    // 12 AM is hour 0 and 12 PM is hour 12, and lower-case "pm" is accepted. 2023 has no 29
    // February, so that date is refused. The date and time need a blank between them, and de-DE
    // refuses the en-US slashes.
    const Case cases[] = {
        {L"en-US", L"3/10/2026", LocalDateTime{2026, 3, 10}},
        {L"en-US", L"03/09/2026 11:05:00 PM", LocalDateTime{2026, 3, 9, 23, 5, 0}},
        {L"en-US", L"3/9/2026 12:00:00 AM", LocalDateTime{2026, 3, 9, 0, 0, 0}},
        {L"en-US", L"3/9/2026 12:00:01 pm", LocalDateTime{2026, 3, 9, 12, 0, 1}},
        {L"en-US", L"  2/29/2024  ", LocalDateTime{2024, 2, 29}},
        {L"en-US", L"2/29/2023", std::nullopt},
        {L"en-US", L"13/1/2026", std::nullopt},
        {L"en-US", L"3/10/2026 25:00:00 PM", std::nullopt},
        {L"en-US", L"3/10/2026 1:00:00 PM x", std::nullopt},
        {L"en-US", L"3/10/20261:00:00 PM", std::nullopt},
        {L"en-US", L"3-10-2026", std::nullopt},
        {L"en-US", L"", std::nullopt},
        {L"de-DE", L"10.03.2026", LocalDateTime{2026, 3, 10}},
        {L"de-DE", L"10.03.2026 23:59:58", LocalDateTime{2026, 3, 10, 23, 59, 58}},
        {L"de-DE", L"3/10/2026", std::nullopt},
        {L"ja-JP", L"2026/03/10 7:08:09", LocalDateTime{2026, 3, 10, 7, 8, 9}},
        {L"en-GB", L"10/03/2026 07:08:09", LocalDateTime{2026, 3, 10, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.locale)) << " "
                                        << testing::PrintToString(std::wstring(c.text)));
        const DateCulture culture = DateCulture::from_locale(c.locale);
        EXPECT_EQ(parse_date_time(c.text, culture), c.value);
    }
    // Whatever the culture, what it prints it reads back.
    const LocalDateTime t{2025, 11, 30, 21, 7, 3};
    for (const wchar_t* locale : {L"en-US", L"de-DE", L"ja-JP", L"fr-FR", L"ru-RU", L"en-GB"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(locale)));
        const DateCulture culture = DateCulture::from_locale(locale);
        // A round trip through format and parse must give back the same LocalDateTime in every
        // listed culture.
        EXPECT_EQ(parse_date_time(format_short_date(t, culture) + L" " + format_long_time(t, culture), culture), t);
    }
}

TEST(DateTimeParser, PicturesWithMonthNamesAndTwoDigitYears) {
    DateCulture culture = DateCulture::from_locale(L"en-US");
    // "MMM" is the month's short name and "yy" a two-digit year, and the quotes in "'h'" make h a
    // literal letter.
    culture.short_date = L"dd-MMM-yy";
    culture.long_time = L"HH'h'mm";
    EXPECT_EQ(parse_date_time(L"05-Mar-26", culture), (LocalDateTime{2026, 3, 5}));
    // Month names are read without regard to case and in full as well as short, and "99" is read
    // as 1999 while "26" becomes 2026.
    EXPECT_EQ(parse_date_time(L"05-march-99 07h30", culture), (LocalDateTime{1999, 3, 5, 7, 30}));
    // "Mrz" is not an en-US month name, so the text is refused.
    EXPECT_EQ(parse_date_time(L"05-Mrz-26", culture), std::nullopt);
    EXPECT_EQ(format_short_date(LocalDateTime{2026, 3, 5}, culture), L"05-Mar-26");
}

TEST(FindFileDataFilter, ThreadsMatchingAtOnceAgreeWithOne) {
    const FindFileDataFilter filter(strings(), L"(Size > 10 & Size < 12) | Attributes = Hidden");
    const std::vector<FindFileData> entries = {entry(11), entry(5), entry(5, 0x2), entry(30)};
    // 11 is in the range, 5 is neither in it nor hidden, 5 with 0x2 is hidden, and 30 is outside
    // the range.
    const std::vector<bool> expected = {true, false, true, false};
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // Each round copies the shared filter, so copying and matching are tested while
                // other threads do the same.
                const FindFileDataFilter copy = filter;
                for (std::size_t i = 0; i < entries.size(); ++i)
                    if (copy.match(entries[i]) != expected[i])
                        ++failures[t];
                // An invalid text is also parsed in every round, to run failing parses alongside
                // the matches.
                if (FindFileDataFilter(strings(), L"Size > 10 &").is_valid())
                    ++failures[t];
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
} // namespace zelk
