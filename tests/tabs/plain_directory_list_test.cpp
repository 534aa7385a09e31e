/*
 * Tests PlainDirectoryList against a temporary folder holding one directory with a subdirectory
 * and three files, one of them hidden. A recording host stands in for the tab that owns the list
 * and keeps what the list reports. make builds a list over a form with the fixture's view, columns
 * and strings. rows reads the row texts back from the list's control. The tests cover the order
 * and columns of the listing, browsing in place, failures that keep the old directory, fixed lists
 * handing each browse to new tabs, and a constructor that throws for an unreadable directory.
 */
#include "tabs/plain_directory_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/system_error.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "tests/tabs/temp_folder.h"
#include "toolkit/form.h"
#include "toolkit/win32_list_view.h"

namespace zelk {
namespace {

// Records what the list tells its host.
struct RecordingHost final : ITabListHost {
    // One create_tab call: the directory to open, whether the new tab is fixed, and the entry it
    // should select.
    struct NewTab {
        AbsolutePath path;
        bool fixed;
        std::optional<AbsolutePath> select;
    };
    void waiting_failed(const std::wstring& message) override { failures.push_back(message); }
    void update() override { ++updates; }
    void show_warning_tooltip(const std::wstring& title, const std::wstring& text) override {
        // Stored as "title: text", so a test compares one string such as "Browse to directory:
        // <system message>".
        warnings.push_back(title + L": " + text);
    }
    // Info tooltips are dropped; no test here looks at them.
    void show_info_tooltip(const std::wstring&, const std::wstring&) override {}
    // Only the path, the fixed flag and the selection are kept; the view and the values are
    // ignored.
    void create_tab(const ViewPtr&, const PresentationParameters&, const AbsolutePath& path, bool fixed,
                    const std::optional<AbsolutePath>& select) override {
        new_tabs.push_back({path, fixed, select});
    }
    std::vector<std::wstring> failures;
    std::vector<std::wstring> warnings;
    std::vector<NewTab> new_tabs;
    // Counts update calls; one change of directory is expected to give exactly one.
    int updates = 0;
};

class PlainDirectoryListTest : public ::testing::Test {
protected:
    // The folder holds "b-dir" with "inner", "a.txt" of 5 bytes, an empty "C.txt" and a hidden
    // "hidden.txt". The first test expects four rows, so the hidden file is not listed.
    PlainDirectoryListTest() {
        ::CreateDirectoryW(folder.file(L"b-dir").c_str(), nullptr);
        ::CreateDirectoryW(folder.file(L"b-dir\\inner").c_str(), nullptr);
        testing::write_text_file(folder.file(L"a.txt"), "12345");
        testing::write_text_file(folder.file(L"C.txt"), "");
        testing::write_text_file(folder.file(L"hidden.txt"), "");
        ::SetFileAttributesW(folder.file(L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    }

    std::unique_ptr<PlainDirectoryList> make(const std::wstring& path, bool fixed = false,
                                             std::optional<AbsolutePath> select = std::nullopt) {
        // The fixture's view serves as both the shared view and the values; the list is always
        // built at 400 by 300 on the form.
        TabListArguments arguments{view, *view, AbsolutePath(path), true, fixed, std::move(select)};
        return std::make_unique<PlainDirectoryList>(form, RECT{0, 0, 400, 300}, arguments, host, columns, strings);
    }

    // Row texts from top to bottom, ".." included.
    static std::vector<std::wstring> rows(const PlainDirectoryList& list) {
        std::vector<std::wstring> texts;
        for (int row = 0; row < list.control().row_count(); ++row)
            texts.push_back(list.control().row_text(row));
        return texts;
    }

    testing::TempFolder folder;
    UIStrings strings;
    ColumnsManager columns{strings};
    // Size (2001) then an id the catalogue does not know, which shows nothing.
    ViewPtr view = std::make_shared<PresentationParameters>(PresentationParameters{{2001, 3000}});
    ui::Form form{L"Test", SIZE{400, 300}};
    RecordingHost host;
};

// The file to select is given as "c.txt" but the entry is "C.txt", and row 3 is still selected, so
// the match ignores case. Ordinal order would put "C.txt" (0x43) before "a.txt" (0x61); the
// expected rows put it after, so names are also ordered without case.
TEST_F(PlainDirectoryListTest, ShowsDirectoriesFirstThenFilesByNameWithTheViewsColumns) {
    const auto list = make(folder.path(), false, AbsolutePath(folder.file(L"c.txt")));
    EXPECT_EQ(rows(*list), (std::vector<std::wstring>{L"..", L"b-dir", L"a.txt", L"C.txt"}));
    ui::ListView& control = list->control();
    // Subitem 1 holds the size: a.txt in row 2 shows its 5 bytes as "5".
    ASSERT_EQ(control.column_count(), 2);
    EXPECT_EQ(control.subitem_text(2, 1), L"5");
    EXPECT_EQ(control.subitem_text(1, 1), L"") << "directory sizes are not summed";
    // Row 3 is C.txt, the file given to select.
    EXPECT_EQ(control.selected_rows(), std::vector<int>{3}) << "the file to select, in any case";
    EXPECT_EQ(control.focused_row(), 3);
    // A file row gets an icon index of 0 or more.
    EXPECT_GE(control.row_image(2), 0);
}

TEST_F(PlainDirectoryListTest, OpensDirectoriesInPlaceAndKeepsTheOldOneOnFailure) {
    const auto list = make(folder.path());
    // Browsing in place replaces the rows and calls the host's update once.
    list->change_directory(AbsolutePath(folder.file(L"b-dir")));
    EXPECT_EQ(list->get_current_directory().get_path(), folder.file(L"b-dir"));
    EXPECT_EQ(rows(*list), (std::vector<std::wstring>{L"..", L"inner"}));
    EXPECT_EQ(host.updates, 1);

    list->browse_to_parent();
    EXPECT_EQ(list->get_current_directory().get_path(), folder.path());
    // Row 0 is "..", so row 1 is b-dir.
    EXPECT_EQ(list->control().selected_rows(), std::vector<int>{1}) << "the directory just left";
    EXPECT_EQ(list->control().focused_row(), 1);

    // A missing directory leaves the current directory and its four rows as they were and raises
    // one warning carrying the system message for ERROR_PATH_NOT_FOUND.
    list->change_directory(AbsolutePath(folder.file(L"missing")));
    EXPECT_EQ(list->get_current_directory().get_path(), folder.path());
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0], L"Browse to directory: " + SystemError(ERROR_PATH_NOT_FOUND).message());
    EXPECT_EQ(rows(*list).size(), 4u);
}

TEST_F(PlainDirectoryListTest, FixedListOpensNewTabsAndSelectsWhereItCameFrom) {
    // A fixed list keeps its directory: each browse becomes a create_tab request, so the current
    // directory is still "b-dir\\inner" at the end.
    const auto list = make(folder.file(L"b-dir\\inner"), true);
    list->browse_to_parent();
    list->change_directory(AbsolutePath(folder.path()));
    list->change_directory(AbsolutePath(folder.file(L"b-dir\\inner")));
    EXPECT_EQ(list->get_current_directory().get_path(), folder.file(L"b-dir\\inner"));
    ASSERT_EQ(host.new_tabs.size(), 3u);
    // Going up opens b-dir and selects "inner", the directory just left.
    EXPECT_EQ(host.new_tabs[0].path.get_path(), folder.file(L"b-dir"));
    EXPECT_EQ(host.new_tabs[0].select, AbsolutePath(folder.file(L"b-dir\\inner")));
    // Two levels up the list passes its directory on; the new list finds no such entry.
    EXPECT_EQ(host.new_tabs[1].select, AbsolutePath(folder.file(L"b-dir\\inner")));
    // The third request names the list's own directory, and nothing is selected.
    EXPECT_EQ(host.new_tabs[2].select, std::nullopt);
    // Tabs opened from a fixed list are never fixed themselves.
    for (const auto& tab : host.new_tabs)
        EXPECT_FALSE(tab.fixed);
}

// The constructor throws SystemError, so no list is returned and FAIL is never reached.
TEST_F(PlainDirectoryListTest, ADirectoryThatCannotBeReadMakesNoList) {
    try {
        make(folder.file(L"missing"));
        FAIL() << "no error";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.error_code(), static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
    }
}

} // namespace
} // namespace zelk
