/*
 * Tests the list view through its interface twice, on the Win32 ListView and on the fake the row
 * model's tests use, so both keep text, sub-items, images, colours, selection and focus with their
 * rows, hold events inside nested updates, and reject out-of-range rows. Further tests read the
 * owner-data control back through its own messages: type-ahead, column fitting from WidestCells,
 * the scroll range after count changes, and refills inside a begin_update/end_update bracket. The
 * remaining tests cover the chunked ListRowStore, RowRanges arithmetic, image lists on real and
 * fake, the header's visibility and label editing.
 */
#include "tests/support/fake_list_view.h"
#include "toolkit/list_row_store.h"
#include "toolkit/win32_list_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/contract_recorder.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/message_loop.h"

namespace zelk::ui {
namespace {

// An ARGB bitmap filled with one colour; the image list tests need only its size.
std::unique_ptr<Gdiplus::Bitmap> make_bitmap(int width, int height, Gdiplus::Color colour) {
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(bitmap.get());
    graphics.Clear(colour);
    return bitmap;
}

// ListRow's fields go in the order text, image, colour, sub-items; image -1 means no image.
ListRow row(const wchar_t* text, std::vector<std::wstring> subitems = {}, COLORREF colour = RGB(0, 0, 0),
            int image = -1) {
    return ListRow{text, image, colour, std::move(subitems)};
}

// The same behaviours hold for the real control and for the fake the row model's
// tests use.
struct Win32List {
    // The host is declared first, so it exists before the list that is created inside it.
    testing::TestHost host{0, 0, 400, 300};
    ListView list{host, RECT{0, 0, 400, 200}};
    bool real = true;
};
struct FakeList {
    FakeListView list;
    bool real = false;
};

template <class T>
class ListViewContract : public ::testing::Test {
protected:
    T subject;
    // Every contract test goes through IListView, so the same test body runs on both types.
    IListView& list() { return subject.list; }
    // Inserting at index i into a list of i rows appends, so row i is "row i".
    void fill(int n) {
        for (int i = 0; i < n; ++i)
            list().insert_row(i, row((L"row " + std::to_wstring(i)).c_str()));
    }
    std::vector<std::wstring> texts() {
        std::vector<std::wstring> out;
        for (int i = 0; i < list().row_count(); ++i)
            out.push_back(list().row_text(i));
        return out;
    }
};

using Implementations = ::testing::Types<Win32List, FakeList>;
TYPED_TEST_SUITE(ListViewContract, Implementations);

TYPED_TEST(ListViewContract, RowsKeepTextSubitemsImageAndColourWhereInserted) {
    auto& list = this->list();
    list.add_column({L"Name"});
    list.add_column({L"Size"});
    list.add_column({L"Modified"});
    // The insertions build a, a2, b, c: b at 0, a before it, c at the end (2), then a2 at 1.
    list.insert_row(0, row(L"b", {L"2", L"yesterday"}, RGB(255, 0, 0), 3));
    list.insert_row(0, row(L"a"));
    list.insert_row(2, row(L"c", {L"3"}, RGB(255, 70, 255), 1));
    list.insert_row(1, row(L"a2"));
    EXPECT_EQ(this->texts(), (std::vector<std::wstring>{L"a", L"a2", L"b", L"c"}));
    EXPECT_EQ(list.subitem_count(2), 3);
    // Sub-item 0 is the row's own text, so b with two sub-items has three cells.
    EXPECT_EQ(list.subitem_text(2, 0), L"b");
    EXPECT_EQ(list.subitem_text(2, 2), L"yesterday");
    EXPECT_EQ(list.row_image(2), 3);
    EXPECT_EQ(list.row_image(0), -1);
    EXPECT_EQ(list.row_colour(2), RGB(255, 0, 0));
    EXPECT_EQ(list.row_colour(3), RGB(255, 70, 255));

    // Row 3 is c, whose cells are "c" and "3": index 1 exists and is replaced, index 2 is one past
    // the end and is appended.
    list.set_subitem_text(3, 1, L"33");    // overwrite
    list.set_subitem_text(3, 2, L"today"); // append
    list.set_row_colour(3, RGB(1, 2, 3));
    list.set_row_image(3, 0);
    list.set_row_text(0, L"a0");
    EXPECT_EQ(list.subitem_count(3), 3);
    EXPECT_EQ(list.subitem_text(3, 1), L"33");
    EXPECT_EQ(list.subitem_text(3, 2), L"today");
    EXPECT_EQ(list.row_colour(3), RGB(1, 2, 3));
    EXPECT_EQ(list.subitem_count(3), 3) << "the colour shares the row's storage with the count";
    EXPECT_EQ(list.row_image(3), 0);

    // Removing a2 moves b to index 1 together with its colour.
    list.remove_row(1);
    EXPECT_EQ(this->texts(), (std::vector<std::wstring>{L"a0", L"b", L"c"}));
    EXPECT_EQ(list.row_colour(1), RGB(255, 0, 0));
    list.remove_all_rows();
    EXPECT_EQ(list.row_count(), 0);
}

// The control drops the texts of sub-items without a column; the rows keep them.
TYPED_TEST(ListViewContract, SubitemsAreKeptWithoutColumns) {
    auto& list = this->list();
    list.insert_row(0, row(L"a", {L"1 KB", L"today"}));
    // Index 3 is past the end of a three-cell row, so the row grows to four cells.
    list.set_subitem_text(0, 3, L"archive");
    EXPECT_EQ(list.subitem_count(0), 4);
    EXPECT_EQ(list.subitem_text(0, 1), L"1 KB");
    EXPECT_EQ(list.subitem_text(0, 3), L"archive");
}

TYPED_TEST(ListViewContract, SelectionAndFocusMoveWithTheirRows) {
    auto& list = this->list();
    this->fill(4);
    list.set_selected(1, true);
    list.set_selected(3, true);
    list.set_focused(3);
    EXPECT_EQ(list.selected_rows(), (std::vector<int>{1, 3}));
    // An insertion at 0 shifts both selected rows and the focus down by one.
    list.insert_row(0, row(L"new"));
    EXPECT_EQ(list.selected_rows(), (std::vector<int>{2, 4}));
    EXPECT_EQ(list.focused_row(), 4);
    // Index 2 is the first selected row, so only the former row 3, now at index 3, stays selected.
    list.remove_row(2);
    EXPECT_EQ(list.selected_rows(), (std::vector<int>{3}));
    EXPECT_TRUE(list.is_selected(3));
    EXPECT_FALSE(list.is_selected(0));
    list.set_focused(1);
    EXPECT_EQ(list.focused_row(), 1);
    list.set_focused(std::nullopt);
    EXPECT_EQ(list.focused_row(), std::nullopt);
    list.select_all();
    EXPECT_EQ(list.selected_rows(), (std::vector<int>{0, 1, 2, 3}));
    list.clear_selection();
    EXPECT_TRUE(list.selected_rows().empty());
}

// Wine's control hands the focus to the row that takes the deleted row's index;
// the fake does the same by default.
TYPED_TEST(ListViewContract, DeletingTheFocusedRowFocusesTheRowTakingItsPlace) {
    auto& list = this->list();
    this->fill(3);
    list.set_focused(1);
    list.remove_row(1);
    EXPECT_EQ(list.focused_row(), 1);
    EXPECT_EQ(list.row_text(1), L"row 2");
}

TYPED_TEST(ListViewContract, SelectionEventsAreHeldBackUntilTheOutermostEndUpdate) {
    auto& list = this->list();
    this->fill(3);
    int events = 0;
    list.on_selection_changed = [&] { ++events; };
    list.begin_update();
    list.begin_update();
    // Neither change raises an event while the depth is two; ending the outer bracket raises
    // exactly one for both.
    list.set_selected(0, true);
    list.set_focused(2);
    list.end_update();
    EXPECT_EQ(events, 0);
    list.end_update();
    EXPECT_EQ(events, 1);
    list.set_selected(1, true);
    EXPECT_GE(events, 2);
    // The control raises one event per state change: only "some" is portable.
    const int before_removal = events;
    list.remove_row(1);
    EXPECT_GT(events, before_removal) << "removing a selected row changes the selection";
}

TYPED_TEST(ListViewContract, TileFallsBackToLargeIconWhereRefused) {
    auto& list = this->list();
    struct Case {
        ListViewMode asked;
        ListViewMode got;
    };
    // Wine's control refuses Tile; the fake refuses it unless told otherwise.
    const Case cases[] = {{ListViewMode::list, ListViewMode::list},
                          {ListViewMode::large_icon, ListViewMode::large_icon},
                          {ListViewMode::tile, ListViewMode::large_icon},
                          {ListViewMode::details, ListViewMode::details}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.asked));
        // set_view returns the layout actually in effect, and view() agrees with it.
        EXPECT_EQ(list.set_view(c.asked), c.got);
        EXPECT_EQ(list.view(), c.got);
    }
}

TYPED_TEST(ListViewContract, ColumnsTakeWidthsAndHeaderImages) {
    auto& list = this->list();
    this->fill(2);
    list.add_column({L"", column_fit_content, -1, ColumnAlignment::center});
    list.add_column({L"Size", 80, 0, ColumnAlignment::right});
    list.add_column({L"A much longer header text", column_fit_header});
    EXPECT_EQ(list.column_count(), 3);
    EXPECT_EQ(list.column_width(1), 80);
    // The header is longer than the measured prefix, so a column fitted to it must be wider than
    // that prefix.
    EXPECT_GT(list.column_width(2), list.text_width(L"A much longer header"));
    list.set_column_width(1, 120);
    EXPECT_EQ(list.column_width(1), 120);
    list.set_column_header_image(1, 1);
    list.set_column_header_image(1, -1);
    EXPECT_GT(list.text_width(L"wide text"), list.text_width(L"w"));
    list.remove_all_columns();
    EXPECT_EQ(list.column_count(), 0);
}

TYPED_TEST(ListViewContract, EnsureVisibleScrollsTheRowIntoTheClientArea) {
    auto& list = this->list();
    list.add_column({L"Name", 100});
    this->fill(60);
    EXPECT_EQ(list.top_index(), 0);
    // Sixty rows do not fit in 200 pixels, so showing row 50 scrolls; SB_LINEUP then moves the top
    // up by exactly one row.
    list.ensure_visible(50);
    const int top = list.top_index();
    EXPECT_GT(top, 0);
    const RECT bounds = list.row_bounds(50);
    const RECT client = list.client_rect();
    EXPECT_GE(bounds.top, client.top);
    EXPECT_LE(bounds.bottom, client.bottom);
    list.send_scroll(ScrollBar::vertical, SB_LINEUP);
    EXPECT_EQ(list.top_index(), top - 1);
}

TYPED_TEST(ListViewContract, OutOfRangeRowIsAFailedPreconditionAndChangesNothing) {
    zelk::testing::ContractRecorder recorder;
    auto& list = this->list();
    this->fill(1);
    // Row 1 is one past the end of a one-row list; this call and the row_text(5) read are each
    // recorded as a failed precondition, and nothing changes.
    list.remove_row(1);
    EXPECT_EQ(list.row_text(5), L"");
    EXPECT_EQ(list.row_count(), 1);
    EXPECT_EQ(recorder.count(), 2u);
}

TYPED_TEST(ListViewContract, ABlockOfRowsGoesInAtOnceAndStatesFollowTheirRows) {
    auto& list = this->list();
    list.add_column({L"Name", 100});
    list.add_column({L"Size", 60});
    this->fill(4);
    list.set_selected(1, true);
    list.set_selected(2, true);
    list.set_focused(2);
    std::vector<ListRow> block;
    for (int i = 0; i < 3; ++i)
        block.push_back(row((L"new " + std::to_wstring(i)).c_str(), {std::to_wstring(i)}, RGB(0, 0, 255), i));
    // Three rows go in at index 2, so selected rows 1 and 2 become 1 and 5, and the focus follows
    // row 2 to 5.
    list.insert_rows(2, std::move(block));
    EXPECT_EQ(this->texts(), (std::vector<std::wstring>{L"row 0", L"row 1", L"new 0", L"new 1", L"new 2", L"row 2",
                                                          L"row 3"}));
    EXPECT_EQ(list.selected_rows(), (std::vector<int>{1, 5}));
    EXPECT_EQ(list.focused_row(), 5);
    EXPECT_EQ(list.subitem_text(3, 1), L"1");
    EXPECT_EQ(list.row_image(4), 2);
    EXPECT_EQ(list.row_colour(2), RGB(0, 0, 255));
    // Inserting at the row count appends; an empty block leaves the count at eight.
    list.insert_rows(list.row_count(), {row(L"last")});
    list.insert_rows(0, {});
    EXPECT_EQ(list.row_text(7), L"last");
    EXPECT_EQ(list.row_count(), 8);
}

// Inside a bracket the rows move many times; the states land on their rows once.
TYPED_TEST(ListViewContract, StatesFollowTheirRowsThroughABracketOfInsertsAndRemovals) {
    auto& list = this->list();
    std::vector<ListRow> rows;
    for (int i = 0; i < 2000; ++i)
        rows.push_back(row((L"row " + std::to_wstring(i)).c_str()));
    // All 2000 rows go in as one block before any selection is set.
    list.insert_rows(0, std::move(rows));
    list.select_all();
    list.set_selected(1000, false);
    list.set_focused(1500);
    list.begin_update();
    for (int i = 0; i < 50; ++i)
        list.insert_row(i * 40, row(L"inserted"));
    list.remove_row(0);
    list.end_update();
    EXPECT_EQ(list.row_count(), 2049);
    const auto selected = list.selected_rows();
    EXPECT_EQ(selected.size(), 1999u);
    for (int r = 0; r < list.row_count(); ++r) {
        const std::wstring text = list.row_text(r);
        if (text == L"inserted")
            EXPECT_FALSE(list.is_selected(r)) << r;
        else
            EXPECT_EQ(list.is_selected(r), text != L"row 1000") << r;
    }
    ASSERT_TRUE(list.focused_row().has_value());
    EXPECT_EQ(list.row_text(*list.focused_row()), L"row 1500");
    list.clear_selection();
    EXPECT_TRUE(list.selected_rows().empty());
}

TEST(OwnerDataListView, TheControlShowsTheStoredRowsAndTheirStates) {
    testing::TestHost host(0, 0, 400, 300);
    ListView list(host, RECT{0, 0, 400, 200});
    // Owner data: the control holds no texts of its own and asks the list for each one.
    EXPECT_NE(::GetWindowLongPtrW(list.handle(), GWL_STYLE) & LVS_OWNERDATA, 0);
    list.add_column({L"Name", 100});
    list.add_column({L"Size", 60});
    for (int i = 0; i < 5; ++i)
        list.insert_row(i, row((L"row " + std::to_wstring(i)).c_str(), {std::to_wstring(i) + L" KB"}, RGB(0, 0, 0), i));
    list.set_selected(3, true);
    list.set_focused(3);
    // "new" goes in at 1 and row 0 then goes, so "new" is at 0 and "row 3" is back at index 3,
    // selected and focused.
    list.insert_row(1, row(L"new", {L"0 KB"}));
    list.remove_row(0);

    // Read back through the control's own messages, as another process would.
    const auto text_of = [&](int r, int subitem) {
        wchar_t buffer[64] = {};
        LVITEMW item{};
        item.iSubItem = subitem;
        item.pszText = buffer;
        item.cchTextMax = 64;
        ::SendMessageW(list.handle(), LVM_GETITEMTEXTW, r, reinterpret_cast<LPARAM>(&item));
        return std::wstring(buffer);
    };
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETITEMCOUNT, 0, 0), 5);
    EXPECT_EQ(text_of(0, 0), L"new");
    EXPECT_EQ(text_of(3, 1), L"3 KB");
    LVITEMW image{};
    image.mask = LVIF_IMAGE;
    // Row 4 is "row 4", inserted with image 4, so the control's answer must come from the stored
    // row.
    image.iItem = 4;
    ::SendMessageW(list.handle(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&image));
    EXPECT_EQ(image.iImage, 4);
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 3);
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETSELECTEDCOUNT, 0, 0), 1);

    // A change the control makes by itself (as on a click) reaches the rows' states.
    int events = 0;
    list.on_selection_changed = [&] { ++events; };
    LVITEMW state{};
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(list.handle(), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(list.selected_rows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.focused_row(), 1);
    EXPECT_GE(events, 1);
    list.insert_row(0, row(L"top"));
    // Inserting at 0 shifts both selected rows, and the control counts two.
    EXPECT_EQ(list.selected_rows(), (std::vector<int>{2, 4}));
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETSELECTEDCOUNT, 0, 0), 2);
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
}

TEST(OwnerDataListView, TypeAheadFindsARowBeginningWithTheText) {
    testing::TestHost host(0, 0, 400, 300);
    ListView list(host, RECT{0, 0, 400, 200});
    list.add_column({L"Name", 100});
    for (const wchar_t* name : {L"alpha", L"Beta", L"bravo", L"charlie"})
        list.insert_row(list.row_count(), row(name));
    LVFINDINFOW find{};
    find.flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
    find.psz = L"b";
    // The search ignores case: "b" finds "Beta" at 1 before "bravo", and "CH" finds "charlie" at
    // 3.
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);
    find.psz = L"CH";
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 3);
    find.psz = L"delta";
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);
}

// A whole fill inside a bracket empties the control at once (a view, image-list or column
// change then lays out no rows) and fills it at the end: the rows in view stay in view,
// a list layout gets a column as wide as its longest text, and an icon layout places
// every row apart.
// A column fitted to the widest cells its rows' owner found with the list's character
// widths is exactly as wide as one fitted over every row: narrow and wide characters,
// texts outside the table, and too many of those (every row measured after all).
TEST(OwnerDataListView, AColumnFittedToItsWidestCellsIsAsWideAsOneFittedOverEveryRow) {
    testing::TestHost host{0, 0, 600, 300};
    ListView list{host, RECT{0, 0, 600, 200}};
    const auto widths = list.char_widths();
    // Without the list's character width table WidestCells cannot be filled, so the test stops.
    ASSERT_TRUE(widths);
    struct Case {
        const char* name;
        std::vector<std::wstring> texts;
    };
    std::vector<std::wstring> many_others;
    for (int k = 0; k < 300; ++k)
        many_others.push_back(std::wstring(static_cast<std::size_t>(1 + k % 7), L'\x6f22'));
    const Case cases[] = {
        {"narrow characters outnumber wide ones", {L"iiiiiiiiiiii", L"WWWWWW", L"mmm", L""}},
        {"texts outside the table", {L"abc", L"\x6f22\x5b57\x6f22\x5b57\x6f22\x5b57", L"\x3042"}},
        {"too many outside the table", many_others},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.remove_all_columns();
        list.remove_all_rows();
        list.add_column({L"", 50});
        list.add_column({L"Size", 50});
        list.add_column({L"Last", column_fit_header});
        WidestCells widest;
        for (const std::wstring& text : c.texts) {
            // Sub-item 1 repeats the name, so columns 0 and 1 fit over the same texts, one to
            // content and one to header.
            list.insert_row(list.row_count(), row(text.c_str(), {text, L"x"}));
            widest.add(text, *widths);
        }
        // Only the third case, with 300 texts outside the table, must report too many others; the
        // first two stay at or below 256 texts.
        EXPECT_EQ(widest.too_many_others, c.texts.size() > 256);
        for (const int column : {0, 1}) {
            const int fit = column == 0 ? column_fit_content : column_fit_header;
            list.set_column_width(column, fit);
            // The width fitted over every row is the reference; resetting to 50 before the second
            // fit makes sure that fit actually sets the width.
            const int over_every_row = list.column_width(column);
            list.set_column_width(column, 50);
            list.set_column_width(column, fit, widest);
            EXPECT_EQ(list.column_width(column), over_every_row) << column;
        }
    }
}

// The scroll bar spans the rows after every kind of count change, also one made while a
// posted release of redrawing is pending.
TEST(OwnerDataListView, TheScrollBarSpansTheRowsAfterEveryCountChange) {
    testing::TestHost host(0, 0, 400, 300);
    ListView list(host, RECT{0, 0, 400, 200});
    list.add_column({L"Name", 100});
    const auto scroll_range = [&] {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE;
        EXPECT_TRUE(::GetScrollInfo(list.handle(), SB_VERT, &info));
        return info;
    };
    const auto expect_spanning = [&](const char* step) {
        SCOPED_TRACE(step);
        const SCROLLINFO info = scroll_range();
        EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETITEMCOUNT, 0, 0), list.row_count());
        // The scroll range runs from 0 to the last row, and a page shows at least one row and
        // fewer than all of them.
        EXPECT_EQ(info.nMax, list.row_count() - 1);
        EXPECT_GT(info.nPage, 0u);
        EXPECT_LT(static_cast<int>(info.nPage), list.row_count());
    };
    for (int i = 0; i < 40; ++i)
        list.insert_row(i, row((L"row " + std::to_wstring(i)).c_str()));
    expect_spanning("one row at a time");
    std::vector<ListRow> block;
    for (int i = 0; i < 300; ++i)
        block.push_back(row((L"block " + std::to_wstring(i)).c_str()));
    list.insert_rows(10, std::move(block));
    expect_spanning("a block");
    list.begin_update();
    for (int i = 0; i < 100; ++i)
        list.remove_row(0);
    list.insert_row(5, row(L"inside"));
    list.end_update();
    expect_spanning("a bracket");
    // Many rows selected outside a bracket hold redrawing off until a posted call.
    for (int i = 0; i < 100; ++i)
        list.set_selected(i, true);
    // This insert comes while the posted release is still pending.
    list.insert_row(0, row(L"while held"));
    bool reached = false;
    // Posted messages run in order, so when this marker has run, the release posted before it has
    // run too.
    list.post([&] { reached = true; });
    ASSERT_TRUE(pump_messages_until([&] { return reached; }, std::chrono::seconds(20)));
    expect_spanning("while redrawing was held off");
    list.remove_row(0);
    expect_spanning("after the release");
}

TEST(OwnerDataListView, AFillInsideABracketKeepsTheScrollPositionAndLaysOutEachLayout) {
    testing::TestHost host(0, 0, 400, 300);
    ListView list(host, RECT{0, 0, 400, 200});
    list.add_column({L"Name", 100});
    const auto fill = [&](int n, const std::wstring& longest = L"") {
        std::vector<ListRow> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back(row((L"row " + std::to_wstring(i) + (i == n / 2 ? longest : L"")).c_str()));
        list.insert_rows(list.row_count(), std::move(rows));
    };
    fill(500);
    list.ensure_visible(300);
    const int top = list.top_index();
    ASSERT_GT(top, 200);
    const auto control_rows = [&](UINT state) {
        std::vector<int> rows;
        for (int row = -1; (row = static_cast<int>(::SendMessageW(list.handle(), LVM_GETNEXTITEM, row, state))) >= 0;)
            rows.push_back(row);
        return rows;
    };
    // A refresh: the same columns, as many rows or a few more or less, the selection
    // and focus set again; and the same with the view set again.
    struct Refill {
        int count;
        std::vector<int> selected;
        bool set_view;
    };
    // Each refill selects rows near the old top row, uses 500, 498 or 520 rows, and the last also
    // sets the view again.
    const Refill refills[] = {{500, {top + 1, top + 2}, false}, {498, {top + 3}, false}, {520, {top + 3}, true}};
    for (const Refill& refill : refills) {
        SCOPED_TRACE(refill.count);
        list.begin_update();
        list.remove_all_rows();
        // Inside the bracket the control is already empty, so layout changes lay out no rows.
        EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETITEMCOUNT, 0, 0), 0);
        if (refill.set_view)
            list.set_view(ListViewMode::details);
        fill(refill.count);
        for (const int row : refill.selected)
            list.set_selected(row, true);
        list.set_focused(refill.selected.back());
        list.end_update();
        // The top row is the same as before the refill, even though the control was emptied.
        EXPECT_EQ(list.top_index(), top);
        EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETITEMCOUNT, 0, 0), refill.count);
        EXPECT_EQ(control_rows(LVNI_SELECTED), refill.selected);
        EXPECT_EQ(control_rows(LVNI_FOCUSED), std::vector<int>{refill.selected.back()});
        EXPECT_EQ(list.selected_rows(), refill.selected);
    }

    const std::wstring longest = L" with a much longer text than the others";
    list.begin_update();
    list.remove_all_rows();
    list.remove_all_columns();
    list.set_view(ListViewMode::list);
    // Only row 250, half of 500, gets the long text, so the list layout's column must fit "row
    // 250" with it.
    fill(500, longest);
    list.end_update();
    const int width = list.text_width(L"row 250" + longest);
    EXPECT_GE(::SendMessageW(list.handle(), LVM_GETCOLUMNWIDTH, 0, 0), width);
    // At least as wide as the longest text and less than 64 pixels wider, so the column is fitted
    // to that text.
    EXPECT_LT(::SendMessageW(list.handle(), LVM_GETCOLUMNWIDTH, 0, 0), width + 64);

    list.begin_update();
    list.remove_all_rows();
    list.set_view(ListViewMode::large_icon);
    fill(3);
    list.end_update();
    const RECT a = list.row_bounds(0), b = list.row_bounds(1), c = list.row_bounds(2);
    // Each pair of icons must differ in left or top, so no two rows are placed on one spot.
    EXPECT_TRUE(a.left != b.left || a.top != b.top);
    EXPECT_TRUE(b.left != c.left || b.top != c.top);
}

// A filled bracket turns the control's redrawing on at the next message: until then a
// row asked into view waits for it, another fill keeps the first one's top row, and input
// (which comes after posted calls) finds the rows where they are drawn.
TEST(OwnerDataListView, AFilledListComesBackAtTheNextMessageAsItWas) {
    testing::TestHost host(0, 0, 400, 300);
    ListView list(host, RECT{0, 0, 400, 200});
    list.add_column({L"Name", 100});
    const auto refill = [&] {
        list.begin_update();
        list.remove_all_rows();
        std::vector<ListRow> rows;
        for (int i = 0; i < 500; ++i)
            rows.push_back(row((L"row " + std::to_wstring(i)).c_str()));
        list.insert_rows(0, std::move(rows));
        list.end_update();
    };
    // The refill, the scroll and the pump give a top row near 300 to come back to.
    refill();
    list.ensure_visible(300);
    pump_pending_messages();
    const int top = list.top_index();
    ASSERT_GT(top, 200);

    refill();
    // Two refills before the pending redraw release runs: the second must keep the top row of the
    // first.
    refill();
    pump_pending_messages();
    EXPECT_EQ(list.top_index(), top);

    refill();
    // Asked while the release is still pending; after the pump, row 10 must lie inside the client
    // area.
    list.ensure_visible(10);
    pump_pending_messages();
    const RECT client = list.client_rect();
    const RECT shown = list.row_bounds(10);
    EXPECT_GE(shown.top, client.top);
    EXPECT_LE(shown.bottom, client.bottom);

    const int now = list.top_index();
    const RECT bounds = list.row_bounds(now + 2);
    // A client-area point on the label of the row two below the top, measured before the refill
    // that follows.
    const LPARAM at = MAKELPARAM(bounds.left + 20, (bounds.top + bounds.bottom) / 2);
    refill();
    ::PostMessageW(list.handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(list.handle(), WM_LBUTTONUP, 0, at);
    // The mouse messages were posted after the refill's release, so they run after it and hit the
    // row that is drawn there.
    pump_pending_messages();
    EXPECT_EQ(list.selected_rows(), std::vector<int>{now + 2});
}

// Packs the rows, in order, into one block for ListRowStore::insert.
PackedListRows packed(const std::vector<ListRow>& rows) {
    PackedListRows packed;
    for (const auto& r : rows)
        packed.add(r);
    return packed;
}

TEST(ListRowStore, RowsKeepTheirOrderAcrossChunks) {
    ListRowStore store;
    PackedListRows block;
    // Row i reads i*2, so each row's text shows where it started.
    for (int i = 0; i < 3000; ++i)
        block.add(row(std::to_wstring(i * 2).c_str()));
    store.insert(0, block);
    // Single rows into one place until its chunk splits, and a block into the middle of a chunk.
    for (int i = 0; i < 2500; ++i)
        store.insert(1001, packed({row(L"x")}));
    // After the 2500 x rows at 1001, 600 m rows go in at 10; erasing row 0 then moves everything
    // up one. That puts m at 9 to 608, "20" at 609, x at 1600 to 4099 and "2002" at 4100.
    store.insert(10, packed(std::vector<ListRow>(600, row(L"m"))));
    store.erase(0);
    ASSERT_EQ(store.size(), 3000 + 2500 + 600 - 1);
    EXPECT_EQ(store.cell(0, 0), L"2");
    EXPECT_EQ(store.cell(9, 0), L"m");
    EXPECT_EQ(store.cell(608, 0), L"m");
    EXPECT_EQ(store.cell(609, 0), L"20");
    EXPECT_EQ(store.cell(1600, 0), L"x");
    EXPECT_EQ(store.cell(4099, 0), L"x");
    EXPECT_EQ(store.cell(4100, 0), L"2002");
    EXPECT_EQ(store.cell(store.size() - 1, 0), L"5998");
}

TEST(ListRowStore, CellsHoldTheTextAndEachSubitem) {
    ListRowStore store;
    store.insert(0, packed({row(L"before"), row(L"name", {L"", L"today"}, RGB(255, 0, 0), 4),
                            row(L"after", {L"1 KB"})}));
    // "name" has its text and two sub-items, the first empty, so three cells.
    EXPECT_EQ(ListRowStore::cell_count(store.cells(1)), 3);
    EXPECT_EQ(store.cell(1, 1), L"");
    EXPECT_EQ(store.cell(1, 2), L"today");
    store.set_cell(1, 1, L"12 KB");
    // Index 3 is past the end of the three cells, so the row grows to four.
    store.set_cell(1, 3, L"archive");
    store.set_cell(1, 0, L"n");
    EXPECT_EQ(ListRowStore::cell_count(store.cells(1)), 4);
    EXPECT_EQ(store.cell(1, 0), L"n");
    EXPECT_EQ(store.cell(1, 1), L"12 KB");
    EXPECT_EQ(store.cell(1, 3), L"archive");
    // One row rewritten again and again, longer and shorter, beside rows left alone.
    std::wstring last;
    for (int i = 0; i < 3000; ++i) {
        // Lengths cycle through 0, 100, ... 600 characters; the last pass, i = 2999, writes 300
        // copies of 'j'.
        last = std::wstring(static_cast<std::size_t>(i % 7) * 100, static_cast<wchar_t>(L'a' + i % 26));
        store.set_cell(1, 2, last);
    }
    EXPECT_EQ(store.cell(1, 2), last);
    EXPECT_EQ(store.cell(1, 3), L"archive");
    EXPECT_EQ(store.image(1), 4);
    EXPECT_EQ(store.colour(1), RGB(255, 0, 0));
    EXPECT_EQ(store.cell(0, 0), L"before");
    EXPECT_EQ(store.cell(2, 1), L"1 KB");
}

TEST(RowRanges, InsertionsRemovalsAndSetsKeepDisjointSortedRanges) {
    using Ranges = std::vector<RowRanges::Range>;
    RowRanges r;
    // set(a, b, v) covers the half-open range [a, b), so this selects rows 2 to 4.
    r.set(2, 5, true);
    r.set(7, true);
    // Row 5 joins [2, 5) to give [2, 6), but row 6 is still not selected, so [7, 8) stays
    // separate.
    r.set(5, true); // touches both
    EXPECT_EQ(r.ranges(), (Ranges{{2, 6}, {7, 8}}));
    r.set(6, true);
    EXPECT_EQ(r.ranges(), (Ranges{{2, 8}}));
    // Two unselected rows go in at 4, so [2, 8) splits into [2, 4) and [6, 10).
    r.insert_rows(4, 2); // splits: the new rows are not selected
    EXPECT_EQ(r.ranges(), (Ranges{{2, 4}, {6, 10}}));
    r.erase_row(4);
    r.erase_row(4); // the gap closes and the ranges merge
    EXPECT_EQ(r.ranges(), (Ranges{{2, 8}}));
    r.set(3, 5, false);
    EXPECT_EQ(r.ranges(), (Ranges{{2, 3}, {5, 8}}));
    EXPECT_EQ(r.count(), 4);
    EXPECT_TRUE(r.contains(5));
    EXPECT_FALSE(r.contains(4));
    // next(3) returns the first selected row at or after 3; row 4 is not selected, so 5.
    EXPECT_EQ(r.next(3), 5);
    EXPECT_EQ(r.indices(), (std::vector<int>{2, 5, 6, 7}));
    r.insert_rows(0, 1);
    EXPECT_EQ(r.ranges(), (Ranges{{3, 4}, {6, 9}}));
    RowRanges other;
    other.set(0, 7, true);
    // difference(a, b) keeps a's rows outside b: [3, 4) and [6, 9) less [0, 7) leave [7, 9).
    EXPECT_EQ(RowRanges::difference(r, other).ranges(), (Ranges{{7, 9}}));
    EXPECT_EQ(RowRanges::difference(other, r).ranges(), (Ranges{{0, 3}, {4, 6}}));
    // Rows from 7 on go: [6, 9) becomes [6, 7).
    r.truncate(7);
    EXPECT_EQ(r.ranges(), (Ranges{{3, 4}, {6, 7}}));
}

template <class T>
class ImageListContract : public ::testing::Test {
protected:
    // Both kinds are built with image size 16.
    T images{16};
};
using ImageLists = ::testing::Types<ImageList, FakeImageList>;
TYPED_TEST_SUITE(ImageListContract, ImageLists);

TYPED_TEST(ImageListContract, AddGivesOneImageWhateverTheBitmapSize) {
    auto& images = this->images;
    for (unsigned size : {16u, 48u, 256u}) {
        SCOPED_TRACE(size);
        // configure sets the size and empties the list, so each pass starts again from index 0.
        images.configure(size);
        EXPECT_EQ(images.image_size(), size);
        EXPECT_EQ(images.count(), 0);
        const auto small = make_bitmap(32, 32, Gdiplus::Color(255, 200, 0, 0));
        const auto exact = make_bitmap(static_cast<int>(size), static_cast<int>(size), Gdiplus::Color(255, 0, 0, 200));
        const auto wide = make_bitmap(300, 20, Gdiplus::Color(128, 0, 200, 0));
        EXPECT_EQ(images.add(*small), 0);
        EXPECT_EQ(images.add(*exact), 1);
        EXPECT_EQ(images.add(*wide), 2);
        EXPECT_EQ(images.count(), 3);
    }
}

TYPED_TEST(ImageListContract, StripIsCutIntoImagesInOrder) {
    auto& images = this->images;
    images.configure(16);
    const auto one = make_bitmap(16, 16, Gdiplus::Color(255, 1, 1, 1));
    images.add(*one);
    const auto strip = make_bitmap(48, 16, Gdiplus::Color(255, 9, 9, 9));
    // A 48-by-16 strip cut at 16 gives three images; the return value is the index of the first,
    // 1, after the single image at 0.
    EXPECT_EQ(images.add_strip(*strip, 3), 1);
    EXPECT_EQ(images.count(), 4);
    images.clear();
    EXPECT_EQ(images.count(), 0);
}

TYPED_TEST(ImageListContract, StripOfTheWrongSizeIsRefusedAndAddsNothing) {
    zelk::testing::ContractRecorder recorder;
    auto& images = this->images;
    images.configure(16);
    const auto strip = make_bitmap(64, 32, Gdiplus::Color(255, 9, 9, 9));
    // A 64-by-32 strip does not cut into two 16-pixel images; the call throws, adds nothing and
    // records the precondition failure.
    EXPECT_THROW(images.add_strip(*strip, 2), InvalidOperation);
    EXPECT_EQ(images.count(), 0);
    EXPECT_EQ(recorder.messages(), std::vector<std::string>{"[Zelk] Precondition failed. Program terminated."});
}

TEST(FakeImageList, RefusesBeyondItsCapacityAndKeepsWhatItHolds) {
    FakeImageList images(16);
    images.capacity = 4;
    const auto one = make_bitmap(16, 16, Gdiplus::Color(255, 1, 1, 1));
    const auto strip = make_bitmap(48, 16, Gdiplus::Color(255, 9, 9, 9));
    images.add(*one);
    // One image plus three from the strip reach the capacity of 4, so each further add throws and
    // the count stays at four.
    images.add_strip(*strip, 3);
    EXPECT_THROW(images.add(*one), InvalidOperation);
    EXPECT_THROW(images.add_strip(*strip, 3), InvalidOperation);
    EXPECT_EQ(images.count(), 4);
}

TEST(ListView, ImageListsReconfiguredStayAttachedToTheControl) {
    testing::TestHost host(0, 0, 400, 300);
    ListView list(host, RECT{0, 0, 400, 200});
    list.image_list(ImageListKind::small).configure(24);
    list.image_list(ImageListKind::large).configure(96);
    const auto attached = [&](int which) {
        return reinterpret_cast<HIMAGELIST>(::SendMessageW(list.handle(), LVM_GETIMAGELIST, which, 0));
    };
    // After configure, the control must still have the same image lists attached, with their
    // current handles.
    EXPECT_EQ(attached(LVSIL_SMALL), static_cast<ImageList&>(list.image_list(ImageListKind::small)).handle());
    EXPECT_EQ(attached(LVSIL_NORMAL), static_cast<ImageList&>(list.image_list(ImageListKind::large)).handle());
}

// A header without columns is a bar nobody paints: it shows only while there are columns.
TEST(ListView, TheHeaderShowsOnlyWhileThereAreColumns) {
    testing::TestHost host(0, 0, 400, 300);
    ListView list(host, RECT{0, 0, 400, 200});
    const auto header = reinterpret_cast<HWND>(::SendMessageW(list.handle(), LVM_GETHEADER, 0, 0));
    // A missing header counts as not shown.
    const auto header_shown = [&] { return header && (::GetWindowLongPtrW(header, GWL_STYLE) & WS_VISIBLE); };
    EXPECT_FALSE(header_shown());
    list.add_column({L"Name", 100});
    list.add_column({L"Size", 60});
    EXPECT_TRUE(header_shown());
    list.remove_all_columns();
    EXPECT_FALSE(header_shown());
    list.add_column({L"Name", 100});
    EXPECT_TRUE(header_shown());
}

TEST(ListView, LabelEditEndsThroughTheHandlerWhichDecidesTheText) {
    testing::TestHost host(0, 0, 400, 300);
    ListView list(host, RECT{0, 0, 400, 200});
    list.add_column({L"Name", 150});
    list.insert_row(0, row(L"old.txt"));
    list.insert_row(1, row(L"other.txt"));
    std::vector<std::pair<int, std::optional<std::wstring>>> ends;
    int begins = 0;
    bool accept = true;
    list.on_begin_label_edit = [&](int) { ++begins; };
    list.on_end_label_edit = [&](int r, const std::optional<std::wstring>& text) {
        ends.emplace_back(r, text);
        return accept;
    };
    const auto edit_to = [&](int r, const wchar_t* text) {
        list.begin_label_edit(r);
        const auto edit = reinterpret_cast<HWND>(::SendMessageW(list.handle(), LVM_GETEDITCONTROL, 0, 0));
        ASSERT_NE(edit, nullptr);
        ::SetWindowTextW(edit, text);
        ::SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
        pump_pending_messages();
    };
    edit_to(0, L"new.txt");
    accept = false;
    edit_to(1, L"refused.txt");
    list.begin_label_edit(1);
    ::SendMessageW(list.handle(), LVM_CANCELEDITLABEL, 0, 0);
    pump_pending_messages();

    EXPECT_EQ(begins, 3);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0], std::make_pair(0, std::optional<std::wstring>(L"new.txt")));
    EXPECT_EQ(ends[1], std::make_pair(1, std::optional<std::wstring>(L"refused.txt")));
    EXPECT_EQ(ends[2].second, std::nullopt);
    EXPECT_EQ(list.row_text(0), L"new.txt");
    // The refused text is never stored, so row 1 keeps its old text.
    EXPECT_EQ(list.row_text(1), L"other.txt");

    // The rows change under an edit: one whose row stays may be dropped by the control, one
    // whose row goes ends with it; either way the end is told, cancelled, once.
    list.insert_row(2, row(L"third.txt"));
    list.begin_label_edit(2);
    // The row being edited moves from 2 to 1, and the focus goes elsewhere; the control may drop
    // the edit or keep it.
    list.remove_row(0);
    list.set_focused(0);
    pump_pending_messages();
    // Removing the edited row ends any edit still open; in both cases the handler is called
    // exactly once more, with nullopt.
    list.remove_row(1);
    pump_pending_messages();
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_EQ(ends[3].second, std::nullopt);
    EXPECT_EQ(::SendMessageW(list.handle(), LVM_GETEDITCONTROL, 0, 0) == 0 ||
                  !::IsWindow(reinterpret_cast<HWND>(::SendMessageW(list.handle(), LVM_GETEDITCONTROL, 0, 0))),
              true);
}

TEST(FakeListView, LabelEditAndRecordsServeTheRowModelsTests) {
    FakeListView list;
    list.insert_row(0, row(L"a"));
    list.insert_row(1, row(L"b"));
    // nullopt is not "refused", so this handler accepts a cancel; finish_label_edit still returns
    // false for it, as tested below.
    list.on_end_label_edit = [](int, const std::optional<std::wstring>& text) { return text != L"refused"; };
    list.begin_label_edit(1);
    EXPECT_EQ(list.editing_row, 1);
    EXPECT_TRUE(list.finish_label_edit(L"b2"));
    list.begin_label_edit(0);
    EXPECT_FALSE(list.finish_label_edit(L"refused"));
    list.begin_label_edit(0);
    EXPECT_FALSE(list.finish_label_edit(std::nullopt));
    EXPECT_EQ(list.row_texts(), (std::vector<std::wstring>{L"a", L"b2"}));

    // With no focus handed on at deletion, removing the focused row leaves no focus.
    list.focus_on_delete = FakeListView::FocusOnDelete::none;
    list.set_focused(0);
    list.remove_row(0);
    EXPECT_EQ(list.focused_row(), std::nullopt);
    list.send_scroll(ScrollBar::horizontal, SB_LINEDOWN);
    // The fake records each scroll message instead of scrolling.
    EXPECT_EQ(list.scroll_log, (std::vector<FakeListView::ScrollMessage>{{ScrollBar::horizontal, SB_LINEDOWN}}));
}

} // namespace
} // namespace zelk::ui
