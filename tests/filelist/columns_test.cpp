/*
 * Tests ColumnsManager, the catalogue of time and size columns for a file list. Each column is an
 * object with a title, a list title, an alignment and a header-width flag, and it can write a
 * file's text and compare two files. The helpers sized and modified_at build FileParameters with
 * only the size part or only the time part filled. The tests check the stored column ids, the
 * texts taken from a UIStrings table, how loading states are written and ordered, and that
 * ColumnTextCache gives the same text as a column writing alone. They also check contract reports
 * for missing parts, and that contains_time and contains_size count the sort column as well as the
 * shown columns.
 */
#include <gtest/gtest.h>

#include "filelist/column_text_cache.h"
#include "filelist/columns_manager.h"
#include "filelist/locale_format.h"
#include "filelist/size_column_info.h"
#include "filelist/time_column_info.h"
#include "core/ui_strings.h"
#include "settings/presentation_parameters.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

using Column = ColumnsManager::Column;

// Puts the same size in the first two Size fields, 0 in the third, then files and the loading
// state; the time part stays empty.
FileParameters sized(std::int32_t state, std::uint64_t size, std::uint64_t files = 0) {
    FileParameters parameters;
    parameters.size = FileParameters::Size{size, size, 0, files, state};
    return parameters;
}

// Sets all three times to t; the size part stays empty.
FileParameters modified_at(LocalDateTime t) {
    FileParameters parameters;
    parameters.time = FileParameters::Time{t, t, t};
    return parameters;
}

class ColumnsTest : public ::testing::Test {
protected:
    // Built from a default Texts, and the titles checked below are the ones that gives.
    ColumnsManager columns{ColumnsManager::Texts{}};
};

TEST_F(ColumnsTest, CatalogueKeepsItsIdsInOrderAndRoundTrips) {
    const Column ids[] = {Column::modified_extended_date, Column::modified, Column::accessed, Column::created,
                          Column::size_on_disk,           Column::size,     Column::directories, Column::files};
    // The stored numbers the ids must keep: time columns from 1000 and size columns from 2000, in
    // the same order that get_all_columns returns them.
    const std::int32_t stored[] = {1000, 1001, 1002, 1003, 2000, 2001, 2002, 2003};
    const auto all = columns.get_all_columns();
    ASSERT_EQ(all.size(), 8u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(stored[i]);
        EXPECT_EQ(static_cast<std::int32_t>(ids[i]), stored[i]);
        EXPECT_EQ(columns.get_column(ids[i]), all[i]);
        // get_column maps both ways: from an id to the column object and from the object back to
        // its id.
        EXPECT_EQ(columns.get_column(all[i]), ids[i]);
        EXPECT_TRUE(columns.is_valid(all[i]));
    }
    // 1004 is just past the last time id, so it is not a column.
    EXPECT_FALSE(columns.is_valid(static_cast<Column>(1004)));
    // Identity, not contents: an equal column made elsewhere is not in the catalogue.
    ColumnsManager other{ColumnsManager::Texts{}};
    EXPECT_FALSE(columns.is_valid(other.get_column(Column::size)));
}

TEST_F(ColumnsTest, TitlesAlignmentsAndWidths) {
    struct Case {
        Column id;
        const wchar_t* title;
        std::wstring list_title;
        ColumnAlignment alignment;
        bool header_width;
    };
    // Size list titles get leading spaces: 12 + "Size on disk" (12) = 24, and 20 + "Size" (4) =
    // 24. Directories and Files reach 15: 4 + 11 and 10 + 5. The extended-date column's list title
    // is the plain "Modified".
    const Case cases[] = {
        {Column::modified_extended_date, L"Modified extended date", L"Modified", ColumnAlignment::center, false},
        {Column::modified, L"Modified", L"Modified", ColumnAlignment::center, false},
        {Column::accessed, L"Accessed", L"Accessed", ColumnAlignment::center, false},
        {Column::created, L"Created", L"Created", ColumnAlignment::center, false},
        {Column::size_on_disk, L"Size on disk", std::wstring(12, L' ') + L"Size on disk", ColumnAlignment::right, true},
        {Column::size, L"Size", std::wstring(20, L' ') + L"Size", ColumnAlignment::right, true},
        {Column::directories, L"Directories", std::wstring(4, L' ') + L"Directories", ColumnAlignment::right, true},
        {Column::files, L"Files", std::wstring(10, L' ') + L"Files", ColumnAlignment::right, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        const auto column = columns.get_column(c.id);
        EXPECT_EQ(column->get_title(), c.title);
        EXPECT_EQ(column->get_list_title(), c.list_title);
        EXPECT_EQ(column->get_alignment(), c.alignment);
        EXPECT_EQ(column->is_using_header_width(), c.header_width);
    }
}

TEST(ColumnsManager, TextsComeFromTheStringTable) {
    // Each key is given a different text, so every title seen below can be traced to its key.
    const UIStrings strings(
        "Modified extended date=Changed, long\nModified=Changed\nAccessed=Read\nCreated=Made\n"
        "Size on disk=On disk\nSize=Bytes\nDirectories=Dirs\nFiles=Count\nToday=Now\nYesterday=Before\n");
    const ColumnsManager columns(strings);
    EXPECT_EQ(columns.get_column(Column::modified_extended_date)->get_title(), L"Changed, long");
    // The extended-date column's list title uses the Modified key's text, not its own.
    EXPECT_EQ(columns.get_column(Column::modified_extended_date)->get_list_title(), L"Changed");
    // Padding follows the new text: 19 spaces + "Bytes" (5) = 24, the same width as the default
    // title.
    EXPECT_EQ(columns.get_column(Column::size)->get_list_title(), std::wstring(19, L' ') + L"Bytes");
    const LocalDateTime now = current_local_time();
    FileParameters parameters;
    parameters.time = FileParameters::Time{now, now, now};
    const std::wstring text = columns.get_column(Column::created)->to_string(parameters);
    // Today and Yesterday come from the table too; either one is accepted, since midnight may pass
    // between the two calls.
    EXPECT_TRUE(text.rfind(L"Now ", 0) == 0 || text.rfind(L"Before ", 0) == 0) << text;
}

TEST_F(ColumnsTest, SizeTextsFollowTheState) {
    const auto size = columns.get_column(Column::size);
    const auto files = columns.get_column(Column::files);
    // Not loaded is just "~", loading is "~ " before the number so far, and finished is the number
    // alone, formatted by format_number_n0.
    EXPECT_EQ(size->to_string(sized(SIZE_NOT_LOADED, 0)), L"~");
    EXPECT_EQ(size->to_string(sized(SIZE_IS_LOADING, 1234567)), L"~ " + format_number_n0(1234567));
    EXPECT_EQ(size->to_string(sized(SIZE_LOADING_FINISHED, 0)), L"0");
    EXPECT_EQ(size->to_string(sized(SIZE_LOADING_FINISHED, 1234567)), format_number_n0(1234567));
    // The files column writes nothing for a finished size with 0 files, and "~ " while it is
    // loading.
    EXPECT_EQ(files->to_string(sized(SIZE_LOADING_FINISHED, 0, 0)), L"");
    EXPECT_EQ(files->to_string(sized(SIZE_IS_LOADING, 10, 0)), L"~ ");
    EXPECT_EQ(files->to_string(sized(SIZE_NOT_LOADED, 0, 0)), L"~");
}

TEST_F(ColumnsTest, SizeStatesOrderTheSameWayInBothDirections) {
    const auto size = columns.get_column(Column::size);
    const FileParameters not_loaded = sized(SIZE_NOT_LOADED, 9);
    const FileParameters loading = sized(SIZE_IS_LOADING, 5);
    const FileParameters finished = sized(SIZE_LOADING_FINISHED, 1);
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        // State comes before value in both directions: not loaded with size 9 stays less than
        // finished with size 1, even when descending.
        EXPECT_TRUE(size->less(not_loaded, loading, descending));
        EXPECT_TRUE(size->less(not_loaded, finished, descending));
        EXPECT_TRUE(size->less(loading, finished, descending));
        EXPECT_FALSE(size->less(finished, loading, descending));
        EXPECT_FALSE(size->less(loading, not_loaded, descending));
    }
    const FileParameters one = sized(SIZE_LOADING_FINISHED, 1);
    const FileParameters two = sized(SIZE_LOADING_FINISHED, 2);
    // Within one state the size decides, and descending reverses it: 1 < 2 ascending, and 2 comes
    // first descending.
    EXPECT_TRUE(size->less(one, two, false));
    EXPECT_TRUE(size->less(two, one, true));
    EXPECT_FALSE(size->less(one, two, true));
    EXPECT_TRUE(size->equal(one, sized(SIZE_LOADING_FINISHED, 1)));
    // Equality needs the same state as well as the same size.
    EXPECT_FALSE(size->equal(sized(SIZE_IS_LOADING, 1), one));
}

TEST_F(ColumnsTest, TimeColumnsWriteDatesInTheirOwnForm) {
    const LocalDateTime old{2001, 3, 4, 5, 6, 7};
    const std::wstring time_text = L" " + format_long_time(old);
    // The plain column uses format_date(…, false) and the extended-date column format_date(…,
    // true); both add a space and format_long_time.
    EXPECT_EQ(columns.get_column(Column::modified)->to_string(modified_at(old)), format_date(old, false) + time_text);
    EXPECT_EQ(columns.get_column(Column::modified_extended_date)->to_string(modified_at(old)),
              format_date(old, true) + time_text);

    LocalDateTime now = current_local_time();
    now.millisecond = 0;
    const std::wstring today = columns.get_column(Column::created)->to_string(modified_at(now));
    // Right at midnight the clock may already show the next day.
    EXPECT_TRUE(today.rfind(L"Today ", 0) == 0 || today.rfind(L"Yesterday ", 0) == 0) << today;
}

// A batch of texts shares what the system says once: every column must write through the
// cache exactly what it writes alone, also for values met before.
TEST_F(ColumnsTest, TextsThroughTheCacheEqualTheTextsAlone) {
    LocalDateTime now = current_local_time();
    now.millisecond = 0;
    const LocalDateTime yesterday = LocalDateTime::from_day_number(now.day_number() - 1);
    const LocalDateTime days_ago = LocalDateTime::from_day_number(now.day_number() - 4);
    std::vector<FileParameters> values;
    // Covers the current time, the last seconds of yesterday, four days ago, a morning and an
    // afternoon of one old day, year 5 and min_value, which steers the cache through its date
    // cases.
    for (const LocalDateTime& t : {now, LocalDateTime{yesterday.year, yesterday.month, yesterday.day, 23, 59, 58},
                                   days_ago, LocalDateTime{2001, 3, 4, 5, 6, 7}, LocalDateTime{2001, 3, 4, 17, 6, 7},
                                   LocalDateTime{5, 6, 7, 8, 9, 10}, LocalDateTime::min_value()}) {
        FileParameters parameters = modified_at(t);
        parameters.size = FileParameters::Size{1234567, 7654321, 3, 12, SIZE_LOADING_FINISHED};
        values.push_back(parameters);
    }
    for (const std::int32_t state : {SIZE_NOT_LOADED, SIZE_IS_LOADING, SIZE_LOADING_FINISHED}) {
        FileParameters parameters = sized(state, 0);
        // Only the second of the three times is set for the three size states.
        parameters.time = FileParameters::Time{std::nullopt, now, std::nullopt};
        values.push_back(parameters);
    }
    ColumnTextCache cache;
    // A second round repeats every value, so cached entries are used as well as filled.
    for (int round = 0; round < 2; ++round) {
        for (const auto& column : columns.get_all_columns()) {
            for (const auto& parameters : values) {
                // Starts with "x" to check that append_text adds to the text and keeps what was
                // already there.
                std::wstring text = L"x";
                column->append_text(text, parameters, cache);
                EXPECT_EQ(text, L"x" + column->to_string(parameters)) << column->get_title();
            }
        }
    }
}

TEST_F(ColumnsTest, TimeOrderFollowsTheDirection) {
    const auto accessed = columns.get_column(Column::accessed);
    FileParameters early = modified_at({2001, 1, 1});
    // One day apart, so time order is plain; descending flips the comparison.
    FileParameters late = modified_at({2001, 1, 2});
    EXPECT_TRUE(accessed->less(early, late, false));
    EXPECT_TRUE(accessed->less(late, early, true));
    EXPECT_TRUE(accessed->equal(early, early));
}

TEST_F(ColumnsTest, AMissingPartIsAContractFailure) {
    testing::ContractRecorder recorder;
    const FileParameters nothing;
    // Four contract reports are expected: a size column with no size part, a time column with no
    // time, a files comparison where one side has no size, and id 7, which is not in the catalogue
    // and gives nullptr.
    EXPECT_EQ(columns.get_column(Column::size)->to_string(nothing), L"");
    EXPECT_EQ(columns.get_column(Column::modified)->to_string(nothing), L"");
    EXPECT_FALSE(columns.get_column(Column::files)->less(nothing, sized(SIZE_NOT_LOADED, 0), false));
    EXPECT_EQ(columns.get_column(static_cast<Column>(7)), nullptr);
    EXPECT_EQ(recorder.count(), 4u);
}

TEST(ViewParts, SortColumnCountsAsWellAsShownColumns) {
    struct Case {
        const char* label;
        std::vector<ColumnId> shown;
        std::optional<ColumnId> sort;
        bool time;
        bool size;
    };
    // Shown ids and the sort id both count: case five shows only 1001, a time column, and sorts by
    // 2001, so it holds both time and size.
    const Case cases[] = {
        {"name only", {}, std::nullopt, false, false},
        {"one time column", {1002}, std::nullopt, true, false},
        {"one size column", {2003}, std::nullopt, false, true},
        {"both", {1000, 2000}, std::nullopt, true, true},
        {"sorted by a hidden size column", {1001}, 2001, true, true},
        {"sorted by a hidden time column", {}, 1003, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PresentationParameters view;
        view.columns = c.shown;
        view.sort_column = c.sort;
        EXPECT_EQ(contains_time(view), c.time);
        EXPECT_EQ(contains_size(view), c.size);
    }
}

} // namespace
} // namespace zelk
