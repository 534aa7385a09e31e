// The dialog controls of the search window: check box, folder browser seam, the
// form's key preview and the per-run list columns.
#include "toolkit/check_box.h"
#include "toolkit/dynamic_columns.h"
#include "tests/support/fake_list_view.h"
#include "toolkit/folder_browser.h"
#include "toolkit/form.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include "toolkit/message_loop.h"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

// set_checked changes the state without firing on_changed, while perform_click and a BM_CLICK each
// toggle and fire it, so the count goes 0, then 1, then 2.
TEST(CheckBoxTest, ClickTogglesAndReportsWhileSetCheckedIsSilent) {
    Form form(L"[Zelk] Test", SIZE{200, 80});
    CheckBox box(form, L"Recursive", RECT{10, 10, 150, 30}, true);
    int changes = 0;
    box.on_changed = [&] { ++changes; };
    EXPECT_TRUE(box.checked());
    box.set_checked(false);
    EXPECT_FALSE(box.checked());
    EXPECT_EQ(changes, 0);
    box.perform_click();
    EXPECT_TRUE(box.checked());
    EXPECT_EQ(changes, 1);
    // The control's own click (as a mouse click makes it) toggles and reports too.
    ::SendMessageW(box.handle(), BM_CLICK, 0, 0);
    EXPECT_FALSE(box.checked());
    EXPECT_EQ(changes, 2);
}

// Replaces the global folder-browser handler and restores the previous one at the end, so later
// code gets the shell dialog back.
TEST(FolderBrowserTest, ReplacedHandlerAnswersAndTheShellDialogComesBack) {
    FolderBrowserRequest seen;
    auto previous = set_folder_browser_handler([&](const FolderBrowserRequest& request) {
        seen = request;
        PIDLIST_ABSOLUTE desktop = nullptr;
        ::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop);
        // The desktop's item id list is empty, so its first mkid.cb is 0, which the assertion
        // below relies on.
        return UniqueItemIdList(desktop);
    });
    FolderBrowserRequest request;
    request.title = L"Pick";
    const auto chosen = browse_for_folder(request);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->mkid.cb, 0); // the desktop: the terminator alone
    EXPECT_EQ(seen.title, L"Pick");
    // These two flags were never set on the request, so they show the request's defaults.
    EXPECT_TRUE(seen.new_dialog_style);
    EXPECT_FALSE(seen.new_folder_button);

    // A handler that returns an empty list makes browse_for_folder return nullptr.
    set_folder_browser_handler([](const FolderBrowserRequest&) { return UniqueItemIdList(); });
    EXPECT_EQ(browse_for_folder(request), nullptr);
    set_folder_browser_handler(previous);
}

TEST(FormKeyPreviewTest, TheFormSeesItsChildrensKeysBeforeTheDialogKeys) {
    Form form(L"[Zelk] Test", SIZE{200, 80});
    CheckBox box(form, L"x", RECT{10, 10, 150, 30});
    std::vector<WPARAM> previewed;
    bool closed = false;
    form.on_closed = [&] { closed = true; };
    form.on_preview_key = [&](const MSG& message) {
        // Messages other than key-downs are declined, so only WM_KEYDOWN parameters are recorded.
        if (message.message != WM_KEYDOWN)
            return false;
        previewed.push_back(message.wParam);
        return message.wParam == VK_ESCAPE; // taken: the form does not close
    };
    ::PostMessageW(box.handle(), WM_KEYDOWN, VK_ESCAPE, 1);
    ::PostMessageW(box.handle(), WM_KEYDOWN, 'A', 1);
    // Posted keys reach the preview only through the message loop, so the loop is pumped until
    // both have been seen.
    pump_messages_until([&] { return previewed.size() == 2; }, 5s);
    EXPECT_EQ(previewed, (std::vector<WPARAM>{VK_ESCAPE, 'A'}));
    EXPECT_FALSE(closed);

    // With no preview, the Escape reaches the form's dialog keys, which close the form and fire
    // on_closed.
    form.on_preview_key = nullptr;
    ::PostMessageW(box.handle(), WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(pump_messages_until([&] { return closed; }, 5s));
}

TEST(DynamicColumnsTest, ShownColumnsGetHeadersAndCellsInRegistrationOrder) {
    FakeListView list;
    DynamicColumns columns(list);
    // A column added with false is registered but gets no header, and a repeated id is ignored.
    // That leaves two headers: id 0 at index 0 and id 2 at index 1.
    columns.add_column(0, L"", true);
    columns.add_column(1, L"Size", false);
    columns.add_column(2, L"Attributes", true);
    columns.add_column(2, L"Again", false); // registered once
    ASSERT_EQ(list.column_count(), 2);
    EXPECT_EQ(list.column(1).text, L"Attributes");
    EXPECT_TRUE(columns.is_enabled(0));
    EXPECT_FALSE(columns.is_enabled(1));
    EXPECT_TRUE(columns.is_enabled(2));
    EXPECT_FALSE(columns.is_enabled(7));

    ListRow row;
    // The first shown column fills row.text, later shown columns append subitems, and a value for
    // a hidden column is dropped.
    columns.add_to_item(row, 0, L"a.txt");
    columns.add_to_item(row, 1, L"12");
    columns.add_to_item(row, 2, L"Hidden");
    EXPECT_EQ(row.text, L"a.txt");
    EXPECT_EQ(row.subitems, std::vector<std::wstring>{L"Hidden"});

    // clear removes the headers together with the registrations, so no id is enabled until it is
    // added again.
    columns.clear();
    EXPECT_EQ(list.column_count(), 0);
    EXPECT_FALSE(columns.is_enabled(0));
    columns.add_column(2, L"Attributes", true); // ids are forgotten: a new first column
    EXPECT_EQ(columns.column_index(2), 0);
}

TEST(DynamicColumnsTest, AutoResizeWaitsForMoreThanFiveCharactersOfGrowth) {
    FakeListView list;
    DynamicColumns columns(list);
    columns.add_column(0, L"", true);
    columns.add_column(6, L"Context", true);
    ListRow row;
    columns.add_to_item(row, 0, L"abc");
    columns.add_to_item(row, 6, L"x");
    // force_auto_resize sizes every column at once, and each column is at least as wide as its
    // header text.
    columns.force_auto_resize();
    const int name_width = list.column_width(0);
    const int context_width = list.column_width(1);
    EXPECT_GE(context_width, list.text_width(L"Context"));

    ListRow grown;
    columns.add_to_item(grown, 0, L"abcdefgh"); // 5 more: not yet
    // The widest name has grown from 3 to 8 characters, which is 5, so no resize happens yet. At 9
    // characters (6 more) the name column widens while the context column keeps its width.
    columns.auto_resize();
    EXPECT_EQ(list.column_width(0), name_width);
    columns.add_to_item(grown, 0, L"abcdefghi"); // 6 more
    columns.auto_resize();
    EXPECT_GT(list.column_width(0), name_width);
    EXPECT_EQ(list.column_width(1), context_width);
    EXPECT_GE(list.column_width(0), list.text_width(L"abcdefghi"));
}

} // namespace
} // namespace zelk::ui
