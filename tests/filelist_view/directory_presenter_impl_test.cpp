/*
 * Tests DirectoryPresenterImpl, which turns the entries of one directory into list view rows: ".."
 * and "." on top, visible entries sorted by the view's column, one image per distinct picture,
 * highlight colours ended by a timer, and selection and focus kept across fills and change
 * batches. Most tests use a FakeListView and a ManualTimer, so rows, images and colours can be
 * read back and highlights ended by ticking. Work off the UI thread is checked two ways: fills
 * prepared on another thread and handed over with use_prepared_fill before the next fill call, and
 * sorts started by change_order whose results come back through a queue of posted calls the test
 * drains. A randomized test compares the rows against a simple map after every step, and a last
 * test runs on the system control.
 */
#include "filelist_view/directory_presenter_impl.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/argb_image.h"
#include "core/string_helper.h"
#include "filesystem/file_helper.h"
#include "tests/support/contract_recorder.h"
#include "tests/support/fake_list_view.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/timer.h"
#include "toolkit/win32_list_view.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Attribute bits passed to FileAttributes; tests combine them with |, as in hidden | compressed.
constexpr std::uint32_t normal = 0x80;
constexpr std::uint32_t hidden = 0x2;
constexpr std::uint32_t directory = 0x10;
constexpr std::uint32_t compressed = 0x800;
// A column id put in a view's columns and used as its sort column; its title and cell texts are
// read through ColumnsManager::Column::size.
constexpr ColumnId size_column = 2001;

// The texts of the "." and ".." rows, padded with spaces; row_texts is compared against these
// strings exactly.
const std::wstring dot = L"       .       ";
const std::wstring up = L"      . .      ";

// Both sizes are equal and loading is marked finished, so the size column has a value to show.
FileParameters size_parameters(std::uint64_t size) {
    FileParameters parameters;
    parameters.size = FileParameters::Size{size, size, 0, 0, SIZE_LOADING_FINISHED};
    return parameters;
}

// Icon size picks the layout (the tests see list at 32, details at 32 with columns, large icon at
// 64), columns adds subitems, and sort with ascending chooses the order; with no sort column the
// rows come in name order.
PresentationParameters view_of(unsigned icon_size, std::vector<ColumnId> columns = {},
                               std::optional<ColumnId> sort = std::nullopt, bool ascending = true) {
    PresentationParameters view;
    view.icon_size = icon_size;
    view.columns = std::move(columns);
    view.sort_column = sort;
    view.ascending_column_sorting = ascending;
    return view;
}

class RowModelTest : public ::testing::Test {
protected:
    // Builds a new presenter on the same list, so calling make again restarts in another directory
    // or view. The ManualTimer is owned by the model; a raw pointer is kept so tests can tick it.
    void make(const wchar_t* path, PresentationParameters view = view_of(16)) {
        icon_size = view.icon_size;
        auto manual = std::make_unique<ui::ManualTimer>();
        timer = manual.get();
        model = std::make_unique<DirectoryPresenterImpl>(list, AbsolutePath(path), PriorityGroups(), view, columns,
                                                         std::move(manual));
    }

    // One bitmap object per colour and size: rows of one kind share it.
    SharedBitmap icon(std::uint32_t colour) {
        // Keyed by size and colour, a cached bitmap is handed out again as the same shared object,
        // so entries of one colour share a picture.
        auto& bitmap = icons[{icon_size, colour}];
        if (bitmap.empty())
            bitmap = SharedBitmap(make_argb_bitmap(ArgbImage(icon_size, icon_size, colour)));
        return bitmap;
    }
    InitialFileInfo file(const wchar_t* name, std::uint32_t attributes = normal, std::uint64_t size = 0,
                         std::uint32_t colour = argb(255, 200, 200, 200)) {
        InitialFileInfo entry(FileName(name), icon(colour), FileAttributes(attributes), size);
        // Sizes go into parameters only when with_sizes is set, for tests that show the size
        // column; otherwise parameters stay default.
        if (with_sizes)
            entry.parameters = size_parameters(size);
        return entry;
    }
    // Applies a change batch as the presenter does.
    void change(std::vector<FileName> deleted, std::vector<InitialFileInfo> added,
                std::vector<ChangedFileInfo> changed = {}) {
        // Wraps the batch in begin/end update with selection preserved, the same nesting the tests
        // use for a real update.
        model->apply_begin_end_update(
            [&] { model->preserve_selection([&] { model->change_file_list(deleted, added, changed); }); });
    }
    // Ticks the manual timer until tick returns false; the tests then expect no row to keep a
    // highlight colour.
    void end_highlights() {
        while (timer->tick()) {
        }
    }
    // Index of the first row with exactly this text, or -1 when there is none.
    int row(const wchar_t* text) const {
        const auto texts = list.row_texts();
        const auto it = std::find(texts.begin(), texts.end(), std::wstring(text));
        return it == texts.end() ? -1 : static_cast<int>(it - texts.begin());
    }

    ui::FakeListView list;
    ColumnsManager columns{ColumnsManager::Texts{}};
    ui::ManualTimer* timer = nullptr;
    unsigned icon_size = 16;
    bool with_sizes = false;
    std::map<std::pair<unsigned, std::uint32_t>, SharedBitmap> icons;
    std::unique_ptr<DirectoryPresenterImpl> model;
};

TEST_F(RowModelTest, SpecialRowsStandOnTopWithTheirTextsAndImages) {
    // In a subdirectory both ".." and "." are shown, so entries start at row 2; at a drive root
    // only "." is shown and entries start at row 1.
    make(L"c:\\1");
    EXPECT_THAT(list.row_texts(), ElementsAre(up, dot));
    EXPECT_EQ(model->first_entry_row(), 2u);
    EXPECT_EQ(list.focused_row(), 0);
    EXPECT_THAT(list.selected_rows(), ElementsAre(0));
    // Sort marks first, then ".." and ".".
    EXPECT_EQ(list.row_image(0), 2);
    // With the two sort marks at images 0 and 1, ".." is image 2 and "." image 3, giving four
    // images before any entry.
    EXPECT_EQ(list.row_image(1), 3);
    EXPECT_EQ(list.fake_image_list(ui::ImageListKind::small).count(), 4);
    // The "." row has no column cells until the current directory's own parameters arrive.
    EXPECT_EQ(list.subitem_count(1), 1);
    model->update_file_list({file(L"1")});
    EXPECT_THAT(list.row_texts(), ElementsAre(up, dot, L"1"));
    EXPECT_EQ(list.row_colour(2), file_color(FileAttributes(normal)));

    make(L"c:\\");
    // Given as "2","1", the entries come out "1","2": with no sort column, rows follow name order.
    model->update_file_list({file(L"2"), file(L"1")});
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"1", L"2"));
    EXPECT_EQ(model->first_entry_row(), 1u);
}

// A name whose bytes were not UTF-8 may stand for two entries, and the one row of case
// twins does: such a row is marked.
TEST_F(RowModelTest, ANameReadWithAReplacementCharacterIsMarked) {
    make(L"c:\\1");
    // The name with the replacement character and the row kept for the case twins "Twin.txt" and
    // "twin.txt" are drawn in RGB(192, 0, 0); the twin added later gets no row of its own.
    model->update_file_list({file(L"caf\uFFFD.txt"), file(L"cafe.txt"), file(L"Twin.txt"), file(L"twin.txt")});
    EXPECT_THAT(list.row_texts(), ElementsAre(up, dot, L"cafe.txt", L"caf\uFFFD.txt", L"Twin.txt"));
    EXPECT_EQ(list.row_colour(2), file_color(FileAttributes(normal)));
    EXPECT_EQ(list.row_colour(3), RGB(192, 0, 0));
    EXPECT_EQ(list.row_colour(4), RGB(192, 0, 0));
}

// Above the largest drawn size the ".." and "." images are scaled to the icons' size,
// not left small in the middle of a large cell.
TEST_F(RowModelTest, TheSpecialImagesGrowWithTheIconsUpTo256Pixels) {
    // Counts the non-transparent pixels of a row's image in the large image list.
    const auto visible = [&](int row) {
        return list.fake_image_list(ui::ImageListKind::large).images().at(list.row_image(row)).visible_pixels;
    };
    make(L"c:\\1", view_of(64));
    const unsigned up_at_64 = visible(0), dot_at_64 = visible(1);
    ASSERT_GT(up_at_64, 0u);
    ASSERT_GT(dot_at_64, 0u);
    for (const unsigned size : {128u, 256u}) {
        SCOPED_TRACE(size);
        make(L"c:\\1", view_of(size));
        // The side grows by size / 64, so the area grows fourfold at 128 and sixteenfold at 256;
        // more than half of that growth is required, leaving room for losses in scaling.
        const unsigned area = (size / 64) * (size / 64);
        EXPECT_GT(visible(0), up_at_64 * area / 2);
        EXPECT_GT(visible(1), dot_at_64 * area / 2);
    }
}

TEST_F(RowModelTest, ChangeDirectoryLeavesNoImageOfThePreviousDirectory) {
    make(L"c:\\1");
    model->update_file_list({file(L"0", normal, 0, argb(255, 1, 1, 1))});
    model->change_directory(AbsolutePath(L"c:\\"), AbsolutePath(L"c:\\1"), {file(L"1", normal, 0, argb(255, 2, 2, 2))});
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"1"));
    // Two sort marks, the "." image and the file's icon.
    EXPECT_EQ(list.fake_image_list(ui::ImageListKind::small).count(), 4);
    // The directory just left is selected and focused, and scrolled to after the update.
    model->apply_begin_end_update([&] {
        // From c:\1\2 back to c:\1, the rows become "..", ".", "2", "3", so "2", the directory
        // just left, is row 2.
        model->change_directory(AbsolutePath(L"c:\\1"), AbsolutePath(L"c:\\1\\2"), {file(L"3"), file(L"2")});
    });
    EXPECT_EQ(list.focused_row(), 2);
    EXPECT_THAT(list.selected_rows(), ElementsAre(2));
    EXPECT_THAT(list.ensure_visible_log, ElementsAre(2));
}

TEST_F(RowModelTest, ASameNamedEntryOfAnotherDirectoryDoesNotTakeTheCursor) {
    make(L"d:\\photos\\2023");
    // The directory left, d:\photos\2023, is not inside e:\backup, so the entry "2023" does not
    // take the focus, which stays on row 0.
    model->change_directory(AbsolutePath(L"e:\\backup"), AbsolutePath(L"d:\\photos\\2023"), {file(L"2023")});
    EXPECT_EQ(list.focused_row(), 0);
    // The lookup compares whole paths, not names: only e:\backup\2023 is in the list.
    EXPECT_FALSE(model->is_absolute_path_in_list(AbsolutePath(L"d:\\photos\\2023")));
    EXPECT_TRUE(model->is_absolute_path_in_list(AbsolutePath(L"e:\\backup\\2023")));
}

TEST_F(RowModelTest, SortColumnOrdersRowsAndMarksItsHeader) {
    with_sizes = true;
    // Sorted by size, descending, with the size column shown.
    make(L"c:\\", view_of(16, {size_column}, size_column, false));
    const std::vector<InitialFileInfo> entries{file(L"1", normal, 1), file(L"2", normal, 2)};
    model->update_file_list(entries);
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"2", L"1"));
    ASSERT_EQ(list.column_count(), 2);
    // The first column's header is empty; the size column carries its list title and image 1, the
    // descending mark, which turns into 0 once the order is ascending.
    EXPECT_EQ(list.column(0).text, L"");
    EXPECT_EQ(list.column(1).text, columns.get_column(ColumnsManager::Column::size)->get_list_title());
    EXPECT_EQ(list.column(1).header_image, 1);
    // Row 1 is "2", that is entries[1], formatted by the size column.
    EXPECT_EQ(list.subitem_text(1, 1), columns.get_column(ColumnsManager::Column::size)->to_string(entries[1].parameters));

    // A view change takes the entries again and refills the rows in the new order.
    model->change_view_mode(view_of(16, {size_column}, size_column, true), entries);
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"1", L"2"));
    ASSERT_EQ(list.column_count(), 2);
    EXPECT_EQ(list.column(1).header_image, 0);
}

TEST_F(RowModelTest, AFillNamesTheEntriesInViewTopFirst) {
    // Ten rows fit the fake list: "." and nine entries, by size descending.
    with_sizes = true;
    // Sorted by size, descending, so the largest entry is first.
    make(L"c:\\", view_of(16, {size_column}, size_column, false));
    std::vector<std::vector<std::wstring>> named;
    // Receives the names of the rows in view after a fill, top first.
    model->on_rows_in_view = [&](std::vector<FileName> names) {
        named.emplace_back();
        for (const auto& name : names)
            named.back().push_back(name.get_name());
    };
    std::vector<InitialFileInfo> entries;
    for (int k = 10; k < 40; ++k)
        entries.push_back(file(std::to_wstring(k).c_str(), normal, k));
    // Thirty entries named 10 to 39, each with a size equal to its name.
    model->update_file_list(entries);
    // Then a few below the view.
    const std::vector<std::wstring> top{L"39", L"38", L"37", L"36", L"35", L"34", L"33", L"32",
                                        L"31", L"30", L"29", L"28", L"27", L"26", L"25", L"24", L"23"};
    // One fill, one callback: 39 to 31 fill the view under ".", then eight more below it, 17
    // names.
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0], top);

    model->change_view_mode(view_of(16, {size_column}, size_column, true), entries);
    ASSERT_EQ(named.size(), 2u);
    // Ascending, the list starts at 10 and ends at 26, again 17 names.
    EXPECT_EQ(named[1].front(), L"10");
    EXPECT_EQ(named[1].back(), L"26");
}

TEST_F(RowModelTest, LargeIconViewsLayOutAddedRowsInRowOrder) {
    for (const bool with_columns : {false, true}) {
        SCOPED_TRACE(with_columns);
        with_sizes = with_columns;
        // At 64 pixels the large layout is used whether or not the view has columns.
        make(L"c:\\", with_columns ? view_of(64, {size_column}) : view_of(64));
        // Tile is refused by this control: LargeIcon instead.
        EXPECT_EQ(list.view(), ui::ListViewMode::large_icon);
        // The large image list is set to the view's icon size.
        EXPECT_EQ(list.fake_image_list(ui::ImageListKind::large).image_size(), 64u);
        model->update_file_list({file(L"2")});
        // Adding a row in a large view costs exactly one rearrange, so icons are laid out in row
        // order rather than placed at the end.
        const int before = list.rearrange_count;
        change({}, {file(L"1")});
        EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"1", L"2"));
        EXPECT_EQ(list.rearrange_count, before + 1);
    }
    // At 32 pixels, no columns gives the list layout and columns give details.
    make(L"c:\\", view_of(32));
    EXPECT_EQ(list.view(), ui::ListViewMode::list);
    make(L"c:\\", view_of(32, {size_column}));
    EXPECT_EQ(list.view(), ui::ListViewMode::details);
}

TEST_F(RowModelTest, HiddenEntriesStayInTheIndexWithoutRows) {
    with_sizes = true;
    make(L"c:\\", view_of(16, {size_column}));
    const auto size_text = [&](std::uint64_t size) {
        return columns.get_column(ColumnsManager::Column::size)->to_string(size_parameters(size));
    };
    // The hidden "1" gets no row but is kept, so later changes can still find it by name.
    model->update_file_list({file(L"1", hidden), file(L"2"), file(L"3")});
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"2", L"3"));
    change({FileName(L"2")}, {});
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"3"));

    // Changes, icons and sizes of the hidden entry leave the rows alone.
    change({}, {}, {ChangedFileInfo(FileName(L"1"), size_parameters(9), FileAttributes(hidden | compressed))});
    // Neither an icon nor a size for the hidden entry adds or alters a row.
    model->update_file_icons({FileIcon(FileName(L"1"), icon(argb(255, 5, 5, 5)))});
    model->update_file_parameters({ChangedFileInfo(FileName(L"1"), size_parameters(5))});
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"3"));

    // Shown once a change clears its hidden attribute, with the size reported before.
    change({}, {}, {ChangedFileInfo(FileName(L"1"), size_parameters(5), FileAttributes(normal))});
    // The entry reappears in its sorted place before "3", with its size cell filled.
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"1", L"3"));
    EXPECT_EQ(list.subitem_count(1), 2);
    EXPECT_EQ(list.subitem_text(1, 1), size_text(5));

    // And gone again, without a highlight left behind.
    change({}, {}, {ChangedFileInfo(FileName(L"1"), size_parameters(5), FileAttributes(hidden))});
    // Hidden again, its row goes; deleting it afterwards leaves the visible rows as they are.
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"3"));
    change({FileName(L"1")}, {});
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"3"));
}

TEST_F(RowModelTest, NewAndChangedRowsAreHighlightedUntilTheirTimeRunsOut) {
    make(L"c:\\");
    model->update_file_list({file(L"a"), file(L"b", compressed)});
    // A row added by a batch takes new_file_colour.
    change({}, {file(L"n")});
    EXPECT_EQ(list.row_colour(row(L"n")), DirectoryPresenterImpl::new_file_colour);
    // Both "b" and "n" change: "b" turns changed_file_colour, while "n" keeps the new colour,
    // which a change does not replace.
    change({}, {}, {ChangedFileInfo(FileName(L"b"), FileParameters()), ChangedFileInfo(FileName(L"n"), FileParameters())});
    EXPECT_EQ(list.row_colour(row(L"b")), DirectoryPresenterImpl::changed_file_colour);
    EXPECT_EQ(list.row_colour(row(L"n")), DirectoryPresenterImpl::new_file_colour); // still new
    end_highlights();
    // Once the highlights end, each row returns to the colour of its attributes, compressed for
    // "b".
    EXPECT_EQ(list.row_colour(row(L"b")), file_color(FileAttributes(compressed)));
    EXPECT_EQ(list.row_colour(row(L"n")), file_color(FileAttributes(normal)));

    // A fill ends every highlight.
    change({}, {file(L"m")});
    // Adding "m" starts the highlight timer.
    EXPECT_TRUE(timer->enabled());
    // refresh_file_list is a fill: it stops the timer and "m" shows its attribute colour right
    // away.
    model->refresh_file_list({file(L"a"), file(L"m")});
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(list.row_colour(row(L"m")), file_color(FileAttributes(normal)));
}

TEST_F(RowModelTest, ASizeResultMovesItsRowKeepingSelectionFocusAndColour) {
    with_sizes = true;
    // Directories a, b and c of sizes 1, 2 and 3, sorted ascending by size.
    make(L"c:\\", view_of(16, {size_column}, size_column, true));
    model->update_file_list({file(L"a", directory, 1), file(L"b", directory, 2), file(L"c", directory, 3)});
    // Marks "a" as changed, so its highlight can be checked after it moves.
    change({}, {}, {ChangedFileInfo(FileName(L"a"), size_parameters(1), FileAttributes(directory))});
    list.clear_selection();
    list.set_selected(row(L"a"), true);
    list.set_focused(row(L"a"));
    list.ensure_visible_log.clear();
    // The name "A" matches "a" regardless of case; its size of 10 moves it after "c", and
    // selection, focus and colour go with it. Since the focus was in view, the new row is scrolled
    // to.
    model->apply_begin_end_update([&] { model->update_file_parameters({ChangedFileInfo(FileName(L"A"), size_parameters(10))}); });
    EXPECT_THAT(list.row_texts(), ElementsAre(dot, L"b", L"c", L"a"));
    EXPECT_THAT(list.selected_rows(), ElementsAre(3));
    EXPECT_EQ(list.focused_row(), 3);
    EXPECT_EQ(list.row_colour(3), DirectoryPresenterImpl::changed_file_colour);
    EXPECT_EQ(list.subitem_text(3, 1), columns.get_column(ColumnsManager::Column::size)->to_string(size_parameters(10)));
    EXPECT_THAT(list.ensure_visible_log, ElementsAre(3)); // the focus was in view
}

TEST_F(RowModelTest, IconResultsEnterTheListOnceAndARefusalKeepsTheOldImages) {
    make(L"c:\\");
    const auto old_icon = argb(255, 200, 200, 200);
    model->update_file_list({file(L"a"), file(L"b"), file(L"c")});
    auto& images = list.fake_image_list(ui::ImageListKind::small);
    const int before = images.count();
    const int old_image = list.row_image(1);
    // An equal copy of the shown icon is dropped; two rows with one new picture share it.
    const auto copy = SharedBitmap(make_argb_bitmap(ArgbImage(16, 16, old_icon)));
    // fresh is one shared picture, given to both "B" and "c".
    const auto fresh = icon(argb(255, 9, 0, 0));
    // copy has the shown icon's pixels in a new object, so row 1 keeps its image; "b" gets two
    // icons in one call and only fresh, the later one under "B", is added, once, at index before,
    // shared by rows 2 and 3.
    model->update_file_icons({FileIcon(FileName(L"a"), copy), FileIcon(FileName(L"b"), icon(argb(255, 8, 0, 0))),
                              FileIcon(FileName(L"B"), fresh), FileIcon(FileName(L"c"), fresh)});
    EXPECT_EQ(images.count(), before + 1);
    EXPECT_EQ(list.row_image(1), old_image);
    EXPECT_EQ(list.row_image(2), before);
    EXPECT_EQ(list.row_image(3), before);

    // With capacity equal to count the image list takes no more images, so a new icon is refused
    // and the row keeps its image.
    images.capacity = images.count();
    model->update_file_icons({FileIcon(FileName(L"a"), icon(argb(255, 7, 0, 0)))});
    EXPECT_EQ(list.row_image(1), old_image);
}

TEST_F(RowModelTest, PrioritiesKeepTheCurrentDirectoryValues) {
    with_sizes = true;
    make(L"c:\\1", view_of(16, {size_column}));
    model->update_file_list({file(L"a.txt", normal, 1), file(L"b.bmp", normal, 2)});
    // The current directory's own size appears in the "." row's column 1.
    model->update_current_directory_parameters(size_parameters(3));
    const std::wstring three = columns.get_column(ColumnsManager::Column::size)->to_string(size_parameters(3));
    EXPECT_EQ(list.subitem_text(1, 1), three);

    PriorityGroups groups;
    groups.add_group(PriorityGroups::Placement::top, {L"bmp"});
    PresentationParameters view = view_of(16, {size_column});
    view.sort_by_groups = true;
    // A view change refills, which clears the "." row's value.
    model->change_view_mode(view, {file(L"a.txt", normal, 1), file(L"b.bmp", normal, 2)});
    EXPECT_EQ(list.subitem_count(1), 1); // a fill starts the "." row empty
    model->update_current_directory_parameters(size_parameters(3));
    // After the value is set again, new priority groups re-sort the rows, putting "b.bmp" in the
    // top group, and keep the "." row's value.
    model->update_priorities(groups);
    EXPECT_THAT(list.row_texts(), ElementsAre(up, dot, L"b.bmp", L"a.txt"));
    ASSERT_EQ(list.subitem_count(1), 2);
    EXPECT_EQ(list.subitem_text(1, 1), three);
}

TEST_F(RowModelTest, APreparedFillShowsWhatAPlainFillShowsUnlessTheViewChangedMeanwhile) {
    with_sizes = true;
    PresentationParameters view = view_of(16, {size_column});
    view.sort_by_groups = true;
    make(L"c:\\1", view);
    const std::vector<InitialFileInfo> entries{file(L"b.bmp", normal, 2, argb(255, 1, 0, 0)),
                                               file(L"a.txt", compressed, 1), file(L"h", hidden),
                                               file(L"d", directory)};
    // Each row's text, first column text, image index and colour, for comparing two fills.
    const auto rows = [&] {
        std::vector<std::tuple<std::wstring, std::wstring, int, COLORREF>> shown;
        for (int k = 0; k < list.row_count(); ++k)
            shown.emplace_back(list.row_text(k), list.subitem_count(k) > 1 ? list.subitem_text(k, 1) : L"",
                               list.row_image(k), list.row_colour(k));
        return shown;
    };
    // The plain fill gives ".." and "." with three visible entries; "h" is hidden, so there are
    // five rows.
    model->update_file_list(entries);
    const auto plain = rows();
    ASSERT_EQ(plain.size(), 5u);

    // Prepared on another thread, the fill takes the entries from it.
    const auto prepare = [&] {
        // Prepared from a copy on its own thread; add empties the vector it is given.
        std::shared_ptr<PreparedFill> prepared;
        std::thread([&] {
            auto taken = entries;
            auto fill = model->begin_fill_preparation(view);
            ASSERT_TRUE(fill);
            fill->add(taken);
            EXPECT_TRUE(taken.empty());
            prepared = fill->finish();
        }).join();
        return prepared;
    };
    auto prepared = prepare();
    ASSERT_TRUE(prepared);
    // The prepared fill is used by the next fill call, which is given no entries and still shows
    // the prepared rows.
    model->use_prepared_fill(prepared);
    model->update_file_list({});
    EXPECT_EQ(rows(), plain);

    // Prepared while listed, a run at a time: the same rows; of two names differing only in
    // case the first added stays, its row marked.
    std::thread([&] {
        // The entries arrive in two runs; "B.BMP", a directory, arrives after "b.bmp" and only
        // marks the kept row.
        auto fill = model->begin_fill_preparation(view);
        ASSERT_TRUE(fill);
        std::vector<InitialFileInfo> first(entries.begin(), entries.begin() + 2);
        std::vector<InitialFileInfo> rest(entries.begin() + 2, entries.end());
        rest.push_back(file(L"B.BMP", directory));
        fill->add(first);
        fill->add(rest);
        EXPECT_TRUE(first.empty() && rest.empty());
        prepared = fill->finish();
    }).join();
    ASSERT_TRUE(prepared);
    model->use_prepared_fill(prepared);
    model->update_file_list({});
    auto twinned = plain;
    ASSERT_EQ(std::get<0>(twinned.back()), L"b.bmp");
    std::get<3>(twinned.back()) = RGB(192, 0, 0);
    EXPECT_EQ(rows(), twinned);

    // Made before the file groups changed: the fill sorts by the new ones.
    prepared = prepare();
    // This fill was prepared before the groups changed; once it is used it is sorted by the new
    // groups, so "b.bmp" comes before "a.txt".
    PriorityGroups groups;
    groups.add_group(PriorityGroups::Placement::top, {L"bmp"});
    model->update_priorities(groups);
    model->use_prepared_fill(prepared);
    model->update_file_list({});
    EXPECT_EQ(list.row_count(), 5);
    EXPECT_LT(row(L"b.bmp"), row(L"a.txt"));
}

// A view change or a sort prepared on the worker (sorted and written by the new view
// there) shows the rows, selection and focus the same change shows when the UI thread
// sorts the entries itself.
TEST_F(RowModelTest, AViewChangePreparedOffTheUiThreadShowsWhatThePlainChangeShows) {
    with_sizes = true;
    // A second column id, shown before the size column and used to sort by modified time.
    constexpr ColumnId modified_column = 1001;
    const PresentationParameters start = view_of(16, {modified_column, size_column});
    make(L"c:\\1", start);
    std::vector<InitialFileInfo> entries;
    const wchar_t* names[] = {L"b.bmp", L"a.txt", L"C.doc", L"d", L"e.txt", L"h", L"f.bmp", L"g"};
    const std::uint32_t attributes[] = {normal, compressed, normal, directory, normal, hidden, normal, directory};
    const std::uint64_t sizes[] = {20, 10, 30, 0, 10, 5, 40, 0};
    for (std::size_t k = 0; k < std::size(names); ++k) {
        InitialFileInfo entry = file(names[k], attributes[k], sizes[k], argb(255, 10 * static_cast<int>(k), 0, 0));
        FileParameters::Time time;
        // The day is 1 + (k * 5) % 7, giving days 1, 6, 4, 2, 7, 5, 3, 1 for k from 0 to 7, so
        // only the first and last entries share a date.
        time.modified = LocalDateTime{2020, 1, static_cast<std::uint16_t>(1 + (k * 5) % 7), 12, 0, 0, 0};
        entry.parameters.time = time;
        entries.push_back(entry);
    }
    // Rows with all their cells, images and colours, plus selection, focus and every column width.
    const auto shown = [&] {
        std::vector<std::tuple<std::wstring, std::vector<std::wstring>, int, COLORREF>> rows;
        for (int k = 0; k < list.row_count(); ++k) {
            std::vector<std::wstring> cells;
            for (int c = 1; c < list.subitem_count(k); ++c)
                cells.push_back(list.subitem_text(k, c));
            rows.emplace_back(list.row_text(k), cells, list.row_image(k), list.row_colour(k));
        }
        // The widths come from the widest cells found off the UI thread, or from every row.
        std::vector<int> widths;
        // Widths are compared too, since a prepared fill measures them apart from the rows.
        for (int c = 0; c < list.column_count(); ++c)
            widths.push_back(list.column_width(c));
        return std::tuple(rows, list.selected_rows(), list.focused_row(), widths);
    };
    // The same start each time: the first view, two files selected, one focused.
    const auto restart = [&] {
        // The same starting point for every run: the first view, with "e.txt" and "d" selected and
        // "e.txt" focused.
        model->change_view_mode(start, entries);
        model->apply_begin_end_update([&] {
            list.clear_selection();
            list.set_selected(row(L"e.txt"), true);
            list.set_selected(row(L"d"), true);
            list.set_focused(row(L"e.txt"));
        });
    };
    // Prepared on a thread, delivered is emptied by add and the view change sorts nothing itself;
    // otherwise prepared stays empty and delivered keeps the entries for change_view_mode to sort.
    const auto change = [&](const PresentationParameters& view, bool prepared_elsewhere) {
        std::shared_ptr<PreparedFill> prepared;
        std::vector<InitialFileInfo> delivered = entries;
        if (prepared_elsewhere) {
            std::thread([&] {
                auto fill = model->begin_fill_preparation(view);
                ASSERT_TRUE(fill);
                fill->add(delivered);
                prepared = fill->finish();
            }).join();
            ASSERT_TRUE(prepared);
        }
        model->apply_begin_end_update([&] {
            model->preserve_selection([&] {
                model->use_prepared_fill(prepared);
                model->change_view_mode(view, delivered);
            });
        });
    };
    // Sorted by size, descending, with directories not grouped first.
    PresentationParameters groups_first = view_of(16, {size_column}, size_column, false);
    groups_first.group_directories_first = false;
    // 48 pixel icons, one column, sorted by modified time, with hidden entries shown, so "h" gets
    // a row.
    PresentationParameters hidden_shown = view_of(48, {modified_column}, modified_column);
    hidden_shown.show_hidden_files = true;
    const std::vector<std::pair<const char*, PresentationParameters>> views = {
        {"details by name", view_of(16, {modified_column, size_column})},
        {"details by size", view_of(16, {modified_column, size_column}, size_column)},
        {"details by size, descending", view_of(16, {modified_column, size_column}, size_column, false)},
        {"details by modified", view_of(16, {modified_column, size_column}, modified_column)},
        {"details by modified, descending", view_of(16, {modified_column, size_column}, modified_column, false)},
        {"list layout", view_of(16)},
        {"icons of 48 by size", view_of(48, {}, size_column)},
        {"tiles with hidden files, by modified", hidden_shown},
        {"directories not first, by size descending", groups_first},
    };
    for (const auto& [name, view] : views) {
        SCOPED_TRACE(name);
        restart();
        change(view, false);
        const auto plain = shown();
        restart();
        change(view, true);
        // Both paths must give the same rows, selection, focus and widths; the selection must also
        // be non-empty, so two empty selections cannot pass as equal.
        EXPECT_EQ(shown(), plain);
        EXPECT_FALSE(std::get<1>(plain).empty());
    }

    // Prepared for a view that a later change replaced: sorted again by the one shown.
    std::shared_ptr<PreparedFill> stale;
    // Prepared for ascending size; the view shown by the time it is used is descending.
    std::thread([&] {
        auto fill = model->begin_fill_preparation(view_of(16, {size_column}, size_column));
        std::vector<InitialFileInfo> delivered = entries;
        fill->add(delivered);
        stale = fill->finish();
    }).join();
    // The reference: the descending view sorted on the UI thread.
    change(view_of(16, {size_column}, size_column, false), false);
    const auto descending = shown();
    // Used with no entries, the stale fill is re-sorted by the view shown and gives the descending
    // rows.
    model->apply_begin_end_update([&] {
        model->use_prepared_fill(stale);
        model->change_view_mode(view_of(16, {size_column}, size_column, false), {});
    });
    EXPECT_EQ(std::get<0>(shown()), std::get<0>(descending));
}

// A sort of the entries the rows hold, on a thread of its own: its calls come back through
// a queue the test runs, as the control's thread runs posted calls.
class RowModelSortTest : public RowModelTest {
protected:
    // The same column id as in the test above, so the sort can order by modified time.
    static constexpr ColumnId modified_column = 1001;

    // Setting sorted_at_once to 0 lets change_order return before its rows arrive, as the tests
    // below show with is_ordering. Calls the sort posts are queued under the mutex instead of run,
    // so the test decides when they run.
    void make_sorting(const PresentationParameters& view) {
        make(L"c:\\1", view);
        model->sorted_at_once = 0;
        model->set_background_post([this](std::function<void()> call) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(call));
        });
    }
    // Runs the calls posted until the sort reached the rows.
    void run_posted() {
        // Swaps the queue out under the lock and runs the calls outside it, so calls posted
        // meanwhile wait for the next round; the 20 second deadline keeps a stuck sort from
        // hanging the test before the final check fails it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (model->is_ordering() && std::chrono::steady_clock::now() < deadline) {
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard lock(mutex);
                calls.swap(posted);
            }
            for (auto& call : calls)
                call();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(model->is_ordering());
    }
    InitialFileInfo dated(const wchar_t* name, std::uint32_t attributes, std::uint64_t size, std::uint16_t day) {
        // The colour is derived from the day: day 7 gives 280 % 256 = 24 for red, so entries of
        // one day share a picture.
        InitialFileInfo entry = file(name, attributes, size, argb(255, (day * 40) % 256, 0, 0));
        FileParameters::Time time;
        time.modified = LocalDateTime{2020, 1, day, 12, 0, 0, 0};
        entry.parameters.time = time;
        return entry;
    }
    // Rows with their cells, images and colours; selection; focus; header marks; widths.
    // Images by first use: a view change numbers the image list anew, a sort keeps it.
    auto shown() const {
        std::vector<std::tuple<std::wstring, std::vector<std::wstring>, int, COLORREF>> rows;
        std::map<int, int> images;
        for (int k = 0; k < list.row_count(); ++k) {
            std::vector<std::wstring> cells;
            for (int c = 1; c < list.subitem_count(k); ++c)
                cells.push_back(list.subitem_text(k, c));
            // Images are renumbered by first use, so the first distinct index becomes 0, the next
            // 1, and so on; two snapshots compare equal when rows share images the same way even
            // if the list numbered them differently.
            const int image = images.try_emplace(list.row_image(k), static_cast<int>(images.size())).first->second;
            rows.emplace_back(list.row_text(k), cells, image, list.row_colour(k));
        }
        // Each column's header mark and width.
        std::vector<std::pair<int, int>> headers;
        for (int c = 0; c < list.column_count(); ++c)
            headers.emplace_back(list.column(c).header_image, list.column_width(c));
        return std::tuple(rows, list.selected_rows(), list.focused_row(), headers);
    }

    // Guards posted, which the sort's thread fills while the test thread drains it.
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
};

TEST_F(RowModelSortTest, ASortOfTheEntriesHeldShowsWhatAViewChangeShows) {
    with_sizes = true;
    const PresentationParameters start = view_of(16, {modified_column, size_column});
    make_sorting(start);
    // Names whose order is easily got wrong: digits, case, accents, several dots, no
    // extension, directories, a hidden entry, equal sizes and times.
    const std::vector<InitialFileInfo> entries{
        dated(L"a10.txt", normal, 10, 3),    dated(L"a9.txt", normal, 10, 3),    dated(L"A2.TXT", normal, 7, 1),
        dated(L"\u00e9t\u00e9.doc", normal, 7, 5), dated(L"Ete.doc", normal, 0, 5), dated(L"x.tar.gz", normal, 99, 2),
        dated(L"x.tar", normal, 99, 2),      dated(L"noext", normal, 1, 4),      dated(L".profile", normal, 1, 4),
        dated(L"Dir", directory, 0, 6),      dated(L"dir2", directory, 0, 1),    dated(L"secret", hidden, 5, 2),
        dated(L"\u00df.bmp", normal, 3, 7),  dated(L"_under", normal, 3, 7),     dated(L"1", normal, 2, 2),
        dated(L"10", normal, 2, 2),          dated(L"2", normal, 2, 2)};
    // Starts from the name view with "x.tar" and "Dir" selected and "noext" focused.
    const auto restart = [&] {
        model->change_view_mode(start, entries);
        model->apply_begin_end_update([&] {
            list.clear_selection();
            list.set_selected(row(L"x.tar"), true);
            list.set_selected(row(L"Dir"), true);
            list.set_focused(row(L"noext"));
        });
    };
    // Every order is checked against the same change made as a view change on the UI thread.
    const std::vector<std::pair<const char*, PresentationParameters>> orders = {
        {"by size", view_of(16, {modified_column, size_column}, size_column)},
        {"by size, descending", view_of(16, {modified_column, size_column}, size_column, false)},
        {"by modified", view_of(16, {modified_column, size_column}, modified_column)},
        {"by modified, descending", view_of(16, {modified_column, size_column}, modified_column, false)},
        {"by name", start},
    };
    for (const auto& [name, view] : orders) {
        SCOPED_TRACE(name);
        restart();
        // The reference: change_view_mode sorts the entries it is given, keeping the selection.
        model->apply_begin_end_update(
            [&] { model->preserve_selection([&] { model->change_view_mode(view, entries); }); });
        const auto plain = shown();
        // On its thread, and at once.
        for (const std::size_t at_once : {std::size_t(0), std::size_t(1000)}) {
            // Run with 0 and with 1000, which the test pairs with on the sort's thread and at
            // once; both must give the reference.
            restart();
            model->sorted_at_once = at_once;
            model->change_order(view);
            run_posted();
            EXPECT_EQ(shown(), plain);
        }
        model->sorted_at_once = 0;
        // The reference keeps both selected rows in every order.
        EXPECT_EQ(std::get<1>(plain).size(), 2u);
    }
}

TEST_F(RowModelSortTest, ChangesThatComeWhileASortRunsReachTheSortedRows) {
    with_sizes = true;
    make_sorting(view_of(16, {modified_column, size_column}));
    std::vector<InitialFileInfo> entries;
    for (int k = 0; k < 300; ++k)
        entries.push_back(dated(std::to_wstring(k).c_str(), normal, static_cast<std::uint64_t>(k % 17), 1));
    // Sizes are k % 17 and every date is day 1, so many entries tie and their order within a tie
    // matters.
    model->update_file_list(entries);
    model->apply_begin_end_update([&] {
        list.clear_selection();
        list.set_selected(row(L"40"), true);
        list.set_focused(row(L"40"));
    });
    // Row of "7" before the sort, to check that the rows stay put while it runs.
    const int row_of_7 = row(L"7");

    const PresentationParameters by_size = view_of(16, {modified_column, size_column}, size_column);
    model->change_order(by_size);
    // With sorted_at_once at 0, the sort is still running when change_order returns.
    ASSERT_TRUE(model->is_ordering());
    // Meanwhile: a batch (one file new, one gone, one grown), an icon, a selection request.
    const FileParameters grown = dated(L"3", normal, 1000, 1).parameters;
    // Meanwhile "7" is deleted, "new" added and "3" grown to 1000; a nullopt for the attributes
    // leaves those of "3" as they were.
    change({FileName(L"7")}, {dated(L"new", normal, 5, 2)}, {ChangedFileInfo{FileName(L"3"), grown, std::nullopt}});
    const SharedBitmap blue = icon(argb(255, 0, 0, 255));
    model->apply_begin_end_update([&] { model->update_file_icons({FileIcon{FileName(L"12"), blue}}); });
    // Until the sorted rows come, the rows are the ones shown before.
    EXPECT_EQ(row(L"7"), row_of_7);
    // Still ".." and "." plus the 300 entries as before: the batch is not shown until the sorted
    // rows arrive.
    EXPECT_EQ(list.row_texts().size(), 302u);
    run_posted();

    // The same as the entries changed first and then shown by size.
    std::vector<InitialFileInfo> expected;
    // The reference entries: the batch applied to the original list, with the later icon on "12".
    for (const auto& entry : entries) {
        if (entry.name.get_name() == L"7")
            continue;
        expected.push_back(entry);
        if (entry.name.get_name() == L"3")
            expected.back().parameters = grown;
        if (entry.name.get_name() == L"12")
            expected.back().icon = blue;
    }
    expected.push_back(dated(L"new", normal, 5, 2));
    ui::FakeListView other_list;
    // A second presenter filled straight from the reference entries in the by-size view gives the
    // expected order.
    DirectoryPresenterImpl other(other_list, AbsolutePath(L"c:\\1"), PriorityGroups(), by_size, columns);
    other.update_file_list(expected);
    EXPECT_EQ(list.row_texts(), other_list.row_texts());
    // The icon sent during the sort reached row "12": it now differs from the image of "13".
    EXPECT_NE(list.row_image(row(L"12")), list.row_image(row(L"13")));
    EXPECT_EQ(list.row_colour(row(L"new")), DirectoryPresenterImpl::new_file_colour);
    EXPECT_EQ(list.row_colour(row(L"3")), DirectoryPresenterImpl::changed_file_colour);
    // Column 2 is the size column, marked ascending.
    EXPECT_EQ(list.column(2).header_image, 0);
    EXPECT_THAT(list.selected_rows(), ElementsAre(row(L"40")));
    EXPECT_EQ(list.focused_row(), row(L"40"));
    // The highlights end on the sorted rows.
    end_highlights();
    // After the highlights end, "new" and "3" show the same colour as an untouched row.
    EXPECT_EQ(list.row_colour(row(L"new")), list.row_colour(row(L"0")));
    EXPECT_EQ(list.row_colour(row(L"3")), list.row_colour(row(L"0")));
}

TEST_F(RowModelSortTest, AFillWhileASortRunsTakesItsOrderAndTheSortIsDropped) {
    with_sizes = true;
    make_sorting(view_of(16, {size_column}));
    std::vector<InitialFileInfo> entries{dated(L"b", normal, 1, 1), dated(L"a", normal, 2, 1),
                                         dated(L"c", normal, 0, 1)};
    model->update_file_list(entries);
    // Descending by size, started but not yet run, before the fill below.
    model->change_order(view_of(16, {size_column}, size_column, false));
    entries.push_back(dated(L"d", normal, 5, 1));
    model->apply_begin_end_update([&] { model->refresh_file_list(entries); });
    // The fill ends the sort and sorts by its view: d (5), a (2), b (1), c (0), with the
    // descending mark on the header.
    EXPECT_FALSE(model->is_ordering());
    EXPECT_THAT(list.row_texts(), ElementsAre(up, dot, L"d", L"a", L"b", L"c"));
    EXPECT_EQ(list.column(1).header_image, 1);
    // The sort's late rows are not shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // After waiting 200 ms so the dropped sort can post, its calls are run and the rows still hold
    // the fill's order.
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(mutex);
        calls.swap(posted);
    }
    for (auto& call : calls)
        call();
    EXPECT_THAT(list.row_texts(), ElementsAre(up, dot, L"d", L"a", L"b", L"c"));
}

TEST_F(RowModelTest, RowsMapToPaths) {
    make(L"c:\\1");
    model->update_file_list({file(L"2")});
    // Row 0, "..", maps to the parent, row 1, ".", to the directory itself, and entries to its
    // children.
    EXPECT_EQ(model->list_item_to_path(0), AbsolutePath(L"c:\\"));
    EXPECT_EQ(model->list_item_to_path(1), AbsolutePath(L"c:\\1"));
    EXPECT_EQ(model->list_item_to_path(2), AbsolutePath(L"c:\\1\\2"));
    // The paths an operation's task makes are the rows' paths, in order.
    for (int row = 0; row < 3; ++row)
        list.set_selected(row, true);
    // The selected special rows count as paths too, in row order.
    EXPECT_EQ(model->selected_paths().size(), 3u);
    EXPECT_THAT(model->selected_paths().paths(),
                ElementsAre(AbsolutePath(L"c:\\"), AbsolutePath(L"c:\\1"), AbsolutePath(L"c:\\1\\2")));
    EXPECT_TRUE(model->is_list_item_parent_directory(0));
    EXPECT_FALSE(model->is_list_item_parent_directory(1));
    EXPECT_FALSE(model->is_list_item_current_directory(0));
    EXPECT_TRUE(model->is_list_item_current_directory(1));

    make(L"c:\\");
    model->update_file_list({file(L"1.txt"), file(L"2.bmp")});
    EXPECT_EQ(model->list_item_to_path(0), AbsolutePath(L"c:\\"));
    EXPECT_EQ(model->list_item_to_path(1), AbsolutePath(L"c:\\1.txt"));
    EXPECT_FALSE(model->is_list_item_parent_directory(0));
    EXPECT_TRUE(model->is_list_item_current_directory(0));
    // At the root, row 0 is ".": it is selected from the start, and selecting by extension adds
    // "1.txt" without clearing it.
    model->select_by_lowercase_extenison({L"txt"});
    EXPECT_THAT(model->selected_files(), ElementsAre(AbsolutePath(L"c:\\"), AbsolutePath(L"c:\\1.txt")));
    EXPECT_EQ(model->selected_paths().paths(), model->selected_files());
}

TEST_F(RowModelTest, SelectionCommandsLeaveTheSpecialRowsAndHiddenEntriesAlone) {
    make(L"c:\\");
    model->update_file_list({file(L"1", hidden)});
    // "1" is hidden and has no row, so nothing is selected or focused; the "." row stays selected.
    model->set_selection_and_focus_if_in_list(AbsolutePath(L"c:\\1"));
    EXPECT_THAT(list.selected_rows(), ElementsAre(0));
    // The empty extension and the name "1" match only the hidden entry, so the selection does not
    // change.
    model->select_by_lowercase_extenison({L""});
    model->select_by_lowercase_name_without_extension({L"1"});
    EXPECT_THAT(list.selected_rows(), ElementsAre(0));
    // Selecting all starts from nothing and never takes the special rows.
    model->select_all();
    // With no visible entries, both commands clear the selection, "." included, and focus stays on
    // row 0.
    model->select_all_files();
    EXPECT_THAT(list.row_texts(), ElementsAre(dot));
    EXPECT_TRUE(list.selected_rows().empty());
    EXPECT_EQ(list.focused_row(), 0);

    model->update_file_list({file(L"a.TXT"), file(L"b.txt", directory), file(L"c.bmp"), file(L"A", directory)});
    model->select_all();
    // Directories come first: "A" and "b.txt" are rows 1 and 2, "a.TXT" and "c.bmp" rows 3 and 4;
    // select_all takes all four and focuses the first.
    EXPECT_THAT(list.selected_rows(), ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(list.focused_row(), 1);
    model->select_all_files();
    // Only files: rows 3 and 4, with focus on the first of them.
    EXPECT_THAT(list.selected_rows(), ElementsAre(3, 4));
    EXPECT_EQ(list.focused_row(), 3);
    list.clear_selection();
    // "a" matches the directory "A" and the file "a.TXT" regardless of case, selecting rows 1 and
    // 3, while the focus stays where it was.
    model->select_by_lowercase_name_without_extension({L"a"});
    EXPECT_THAT(list.selected_rows(), ElementsAre(1, 3));
    EXPECT_EQ(list.focused_row(), 3); // not moved
}

// A refresh keeps the focus on the same path, else on the same entry, else on the
// entry now standing in its place (selected when nothing else is).
TEST_F(RowModelTest, RefreshMovesTheFocusToTheNearestEntry) {
    // Run with both delete policies, so the result does not depend on whether the control moves
    // the focus itself when a row is deleted.
    for (const auto policy : {ui::FakeListView::FocusOnDelete::none, ui::FakeListView::FocusOnDelete::next_row}) {
        list.focus_on_delete = policy;
        make(L"c:\\");
        model->update_file_list({file(L"1.txt"), file(L"2.tmp"), file(L"3.txt")});
        model->set_selection_and_focus_if_in_list(AbsolutePath(L"c:\\1.txt"));
        const auto refresh = [&](std::vector<InitialFileInfo> entries) {
            model->apply_begin_end_update(
                [&] { model->preserve_selection([&] { model->refresh_file_list(entries); }); });
        };
        // "1.txt" is gone, so the focus goes to "2.tmp", now in its row 1, and selects it because
        // nothing else is selected.
        refresh({file(L"2.tmp"), file(L"3.txt")});
        EXPECT_EQ(list.focused_row(), 1);
        EXPECT_THAT(list.selected_rows(), ElementsAre(1));
        // With no entries left, focus and selection fall back to the "." row.
        refresh({});
        EXPECT_EQ(list.focused_row(), 0);
        EXPECT_THAT(list.selected_rows(), ElementsAre(0));

        // A row renamed in place is followed by its new name.
        refresh({file(L"1.txt"), file(L"2.txt")});
        model->set_selection_and_focus_if_in_list(AbsolutePath(L"c:\\1.txt"));
        // The list's own text of row 1 is changed to "3.txt", as a rename in place would do; after
        // the refresh "3.txt" sorts to row 2 and the focus follows it.
        list.set_row_text(1, L"3.txt");
        refresh({file(L"3.txt"), file(L"2.txt")});
        EXPECT_EQ(list.focused_row(), 2);

        // An entry turned hidden passes the focus on.
        model->set_selection_and_focus_if_in_list(AbsolutePath(L"c:\\2.txt"));
        // "2.txt" turns hidden and loses its row; the focus passes to "3.txt", which now stands at
        // row 2.
        refresh({file(L"1.txt"), file(L"2.txt", hidden), file(L"3.txt")});
        EXPECT_EQ(list.focused_row(), 2);
        EXPECT_EQ(list.row_text(2), L"3.txt");
    }
}

// After any mix of fills and change batches the rows are the special rows followed by
// the visible entries in order, with their texts, column values, shared images and
// highlight colours.
TEST_F(RowModelTest, RowsFollowTheEntriesThroughAnyMixOfUpdates) {
    // Sizes are on, so each row's size cell is checked.
    with_sizes = true;
    const std::uint32_t palette[] = {argb(255, 1, 0, 0), argb(255, 0, 1, 0), argb(255, 0, 0, 1), argb(255, 1, 1, 1)};
    const auto size_column_info = columns.get_column(ColumnsManager::Column::size);
    for (const wchar_t* path : {L"c:\\", L"c:\\work"}) {
        for (const auto policy : {ui::FakeListView::FocusOnDelete::none, ui::FakeListView::FocusOnDelete::next_row}) {
            SCOPED_TRACE(std::string(path, path + wcslen(path)));
            list.focus_on_delete = policy;
            make(path, view_of(16, {size_column}));
            // A fixed seed, so every run repeats the same 120 steps and a failing step number can
            // be reproduced.
            std::mt19937 random(7);
            const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
            // The reference: name -> entry, and name -> highlight colour.
            std::map<std::wstring, InitialFileInfo> truth;
            std::map<std::wstring, COLORREF> highlight;
            const auto make_entry = [&](const std::wstring& name) {
                // About one entry in four is hidden and one in five is a directory.
                const std::uint32_t attributes = (pick(4) == 0 ? hidden : 0) | (pick(5) == 0 ? directory : normal);
                return file(name.c_str(), attributes, static_cast<std::uint64_t>(pick(100)), palette[pick(4)]);
            };
            // One letter out of twenty, so added, deleted and changed names often meet.
            const auto random_name = [&] { return std::wstring(1, static_cast<wchar_t>(L'a' + pick(20))); };
            const auto visible = [](const InitialFileInfo& entry) { return !entry.attributes.has(hidden); };

            for (int step = 0; step < 120; ++step) {
                const int kind = pick(10);
                // Kind 0, one step in ten, is a fill; a name repeated in it is skipped, so the
                // fill has no duplicates.
                if (kind == 0) {
                    truth.clear();
                    highlight.clear();
                    std::vector<InitialFileInfo> entries;
                    for (int i = pick(12); i > 0; --i) {
                        auto entry = make_entry(random_name());
                        if (truth.emplace(entry.name.get_name(), entry).second)
                            entries.push_back(entry);
                    }
                    model->update_file_list(entries);
                } else if (kind <= 5) {
                    std::vector<FileName> deleted;
                    std::vector<InitialFileInfo> added;
                    std::vector<ChangedFileInfo> changed;
                    std::set<std::wstring> used;
                    for (int i = pick(4); i > 0; --i) {
                        const auto name = random_name();
                        if (!used.insert(name).second)
                            continue;
                        if (!truth.contains(name)) {
                            added.push_back(make_entry(name));
                            truth.emplace(name, added.back());
                            // Only a visible new entry is expected to show the new colour.
                            if (visible(added.back()))
                                highlight[name] = DirectoryPresenterImpl::new_file_colour;
                        } else if (pick(2) == 0) {
                            deleted.emplace_back(name);
                            truth.erase(name);
                            highlight.erase(name);
                        } else {
                            auto& entry = truth.at(name);
                            const auto parameters = size_parameters(static_cast<std::uint64_t>(pick(100)));
                            // A change keeps the directory bit and makes the entry hidden half of
                            // the time.
                            const auto attributes = FileAttributes((entry.attributes.value & directory) |
                                                                   (pick(2) == 0 ? hidden : 0) | normal);
                            changed.emplace_back(FileName(name), parameters, attributes);
                            entry.parameters = parameters;
                            entry.attributes = attributes;
                            // Hidden drops the highlight; otherwise a row still shown as new stays
                            // new, and any other turns changed.
                            if (!visible(entry))
                                highlight.erase(name);
                            else if (highlight[name] != DirectoryPresenterImpl::new_file_colour)
                                highlight[name] = DirectoryPresenterImpl::changed_file_colour;
                        }
                    }
                    // Deletions apply first, so a name deleted here is never also added.
                    if (!deleted.empty() || !added.empty() || !changed.empty())
                        change(deleted, added, changed);
                } else if (kind <= 7 && !truth.empty()) {
                    // Kinds 6 and 7 give one entry a new icon from the palette.
                    auto it = truth.begin();
                    std::advance(it, pick(static_cast<int>(truth.size())));
                    const auto bitmap = icon(palette[pick(4)]);
                    it->second.icon = bitmap;
                    model->apply_begin_end_update(
                        [&] { model->update_file_icons({FileIcon(it->second.name, bitmap)}); });
                } else if (kind == 8 && !truth.empty()) {
                    auto it = truth.begin();
                    std::advance(it, pick(static_cast<int>(truth.size())));
                    // Kind 8 sends new parameters alone, which the reference gives no highlight.
                    const auto parameters = size_parameters(static_cast<std::uint64_t>(pick(100)));
                    it->second.parameters = parameters;
                    model->apply_begin_end_update(
                        [&] { model->update_file_parameters({ChangedFileInfo(it->second.name, parameters)}); });
                } else {
                    // Any other step, or a step whose entries are empty, ends every highlight.
                    end_highlights();
                    highlight.clear();
                }

                // Directories first, then by name.
                std::vector<const InitialFileInfo*> expected;
                // The map iterates in name order, and the stable sort on the directory flag keeps
                // that order within each group, giving directories first and then files by name.
                for (const auto& [name, entry] : truth)
                    if (visible(entry))
                        expected.push_back(&entry);
                // true compares greater than false, so directories move ahead of files.
                std::stable_sort(expected.begin(), expected.end(), [](const auto* a, const auto* b) {
                    return a->attributes.is_directory() > b->attributes.is_directory();
                });
                std::vector<std::wstring> texts;
                if (std::wstring(path) != L"c:\\")
                    texts.push_back(up);
                texts.push_back(dot);
                const int first = static_cast<int>(texts.size());
                for (const auto* entry : expected)
                    texts.push_back(entry->name.get_name());
                ASSERT_THAT(list.row_texts(), ElementsAreArray(texts)) << "step " << step;
                std::map<std::uint32_t, int> image_of_colour;
                std::set<int> images;
                for (std::size_t k = 0; k < expected.size(); ++k) {
                    const int index = first + static_cast<int>(k);
                    const auto& entry = *expected[k];
                    ASSERT_EQ(list.subitem_count(index), 2);
                    EXPECT_EQ(list.subitem_text(index, 1), size_column_info->to_string(entry.parameters));
                    const auto lit = highlight.find(entry.name.get_name());
                    EXPECT_EQ(list.row_colour(index), lit == highlight.end() ? file_color(entry.attributes) : lit->second)
                        << "step " << step << " row " << index;
                    // One image per picture, and one picture per image.
                    const auto colour = read_argb_pixels(*entry.icon).pixels[0];
                    // The first pixel names the palette colour; each colour must have one image,
                    // and each image one colour.
                    const int image = list.row_image(index);
                    const auto [known, added] = image_of_colour.emplace(colour, image);
                    EXPECT_EQ(known->second, image) << "step " << step;
                    if (added) {
                        EXPECT_TRUE(images.insert(image).second) << "step " << step;
                    }
                }
                // The focus never gets lost.
                EXPECT_TRUE(list.focused_row().has_value()) << "step " << step;
            }
        }
    }
}

// The same rows on the system control: images fitted into the 48 px list, the large
// view with columns (Tile where the control has it, LargeIcon under Wine), colours.
TEST(RowModelOnTheSystemControlTest, ShowsRowsImagesAndColours) {
    // A real host window and system list view of 400 by 200 pixels.
    ui::testing::TestHost host(0, 0, 400, 200);
    ui::ListView list(host, RECT{0, 0, 400, 200});
    ColumnsManager columns{ColumnsManager::Texts{}};
    const auto entry = [](const wchar_t* name, std::uint32_t colour) {
        InitialFileInfo file(FileName(name), SharedBitmap(make_argb_bitmap(ArgbImage(48, 48, colour))),
                             FileAttributes(normal), 7);
        file.parameters = size_parameters(7);
        return file;
    };
    // The timer is a ManualTimer that is never ticked here, so highlight colours stay on.
    DirectoryPresenterImpl model(list, AbsolutePath(L"c:\\1"), PriorityGroups(), view_of(48, {size_column}), columns,
                                 std::make_unique<ui::ManualTimer>());
    // Which large mode appears depends on the control.
    EXPECT_TRUE(list.view() == ui::ListViewMode::tile || list.view() == ui::ListViewMode::large_icon);
    model.apply_begin_end_update([&] { model.update_file_list({entry(L"b", argb(255, 1, 0, 0)), entry(L"a", argb(255, 2, 0, 0))}); });
    ASSERT_EQ(list.row_count(), 4);
    EXPECT_EQ(list.row_text(0), up);
    EXPECT_EQ(list.row_text(1), dot);
    EXPECT_EQ(list.row_text(2), L"a");
    EXPECT_EQ(list.subitem_text(3, 1), columns.get_column(ColumnsManager::Column::size)->to_string(size_parameters(7)));
    // Two sort marks, ".." and "." and two icons: one image each.
    EXPECT_EQ(list.image_list(ui::ImageListKind::large).count(), 6);
    // Six images: two sort marks, "..", "." and one per picture, so "a" and "b" hold images 4 and
    // 5.
    EXPECT_EQ(list.row_image(2), 4);
    EXPECT_EQ(list.row_image(3), 5);

    // "c" shares its colour with "b".
    model.apply_begin_end_update([&] { model.change_file_list({}, {entry(L"c", argb(255, 1, 0, 0))}, {}); });
    EXPECT_EQ(list.row_text(4), L"c");
    EXPECT_EQ(list.row_colour(4), DirectoryPresenterImpl::new_file_colour);
    // No new image is added: the row reuses the one of "b".
    EXPECT_EQ(list.row_image(4), 5); // the picture of "b"
}

} // namespace
} // namespace zelk
