// The search window itself: a real search over a small tree through the window's
// keys, the result commands that open tabs or dialogs, and closing with all tabs.
#include "search/search_dialog.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include "tests/search_window/search_dialog_fixture.h"
#include "core/shell_exception.h"
#include "toolkit/folder_browser.h"
#include "toolkit/popup_menu.h"

namespace zelk {
namespace {

using testing::OpenedTab;
using testing::SearchDialogTest;
using testing::press;
using namespace std::chrono_literals;

// The rows are paths relative to the start directory, and once the search ends the progress bar is
// collapsed to zero height.
TEST_F(SearchDialogTest, ARealSearchFillsTheListWithPathsBelowTheStartDirectory) {
    open_dialog();
    EXPECT_EQ(dialog->locations_box().text(), temp.path().get_path());
    EXPECT_EQ(dialog->start_stop_text(), L"Start search");
    search_with_enter();
    EXPECT_EQ(rows(), (std::vector<std::wstring>{L"b", L"b\\file.txt", L"c.txt", L"d"}));
    EXPECT_EQ(dialog->start_stop_text(), L"Start search");
    EXPECT_EQ(dialog->progress().height(), 0);

    // Only files ending in .txt, not below the first level.
    dialog->masks_box().set_text(L"*.txt");
    // Subdirectories were on during the first search, which found b\file.txt, so this click turns
    // them off.
    dialog->subdirectories_box().perform_click();
    dialog->start_stop_button().perform_click();
    EXPECT_EQ(dialog->start_stop_text(), L"Stop search");
    ASSERT_TRUE(ui::pump_messages_until([&] { return !dialog->search_started(); }, 30s));
    // The last hit can arrive after the search has ended, so this waits for it without asserting.
    // The rows() check decides the result.
    ui::pump_messages_until([&] { return dialog->result_list().row_count() >= 1; }, 5s);
    EXPECT_EQ(rows(), std::vector<std::wstring>{L"c.txt"});
}

TEST_F(SearchDialogTest, InvalidFieldsAreNamedAtTheFieldAndStartNothing) {
    open_dialog();
    dialog->locations_box().set_text(L"not a path");
    // With a non-path location nothing starts. The second click has a valid location but is still
    // stopped, this time by the filter.
    dialog->start_stop_button().perform_click();
    dialog->locations_box().set_text(temp.path().get_path());
    dialog->filter_box().set_text(L"Size >= 1");
    dialog->start_stop_button().perform_click();
    // Exactly one tooltip per bad field, each anchored at the control that holds the error.
    ASSERT_EQ(tooltips.size(), 2u);
    EXPECT_EQ(tooltips[0].title, L"Absolute or shell path required");
    EXPECT_EQ(tooltips[0].control, dialog->locations_box().handle());
    EXPECT_EQ(tooltips[1].title, L"Invalid filter expression");
    EXPECT_EQ(tooltips[1].control, dialog->filter_box().handle());
    EXPECT_FALSE(dialog->search_started());
}

TEST_F(SearchDialogTest, EnterInTheResultListOpensAndTheListHasNoDefaultButton) {
    open_dialog();
    search_with_enter();
    select_only(L"d");
    ::SetFocus(dialog->result_list().handle());
    ui::pump_pending_messages();
    // DM_GETDEFID puts DC_HASDEFID in its high word only while the dialog has a default button.
    // The list has none, so Enter reaches it.
    EXPECT_NE(HIWORD(::SendMessageW(dialog->handle(), DM_GETDEFID, 0, 0)), DC_HASDEFID);
    ::PostMessageW(dialog->result_list().handle(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(ui::pump_messages_until([&] { return !opened.empty(); }, 5s));
    EXPECT_EQ(opened, (std::vector<OpenedTab>{OpenedTab{temp.path(L"d"), std::nullopt}}));
    EXPECT_FALSE(dialog->search_started()); // Enter did not press start/stop

    ::SetFocus(dialog->masks_box().handle());
    ui::pump_pending_messages();
    // With focus back in an input box, the default button returns, and Enter starts a search
    // again.
    EXPECT_EQ(HIWORD(::SendMessageW(dialog->handle(), DM_GETDEFID, 0, 0)), DC_HASDEFID);
}

TEST_F(SearchDialogTest, NewFromSelectionOpensDirectoriesAndTheDirectoriesOfFiles) {
    open_dialog();
    // With no results there is nothing selected, so the tooltip is anchored at the window itself.
    dialog->new_from_selection();
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"New - from selection");
    EXPECT_EQ(tooltips[0].text, L"No files selected.");
    EXPECT_EQ(tooltips[0].control, dialog->handle());

    search_with_enter();
    select_only(L"b\\file.txt");
    dialog->result_list().set_selected(row_of(L"d"), true);
    // A file opens its directory with the file selected, and a directory opens as itself. The
    // order of the tabs is not fixed, so each is looked up.
    dialog->new_from_selection();
    const std::vector<OpenedTab> expected{OpenedTab{temp.path(L"b"), temp.path(L"b\\file.txt")},
                                          OpenedTab{temp.path(L"d"), std::nullopt}};
    EXPECT_EQ(opened.size(), 2u);
    for (const auto& tab : expected)
        EXPECT_NE(std::find(opened.begin(), opened.end(), tab), opened.end()) << tab.path.get_path();
}

TEST_F(SearchDialogTest, NtfsPropertiesOfTheFocusedRow) {
    open_dialog();
    std::vector<AbsolutePath> shown;
    dialog->show_ntfs_properties = [&](const AbsolutePath& path, HWND) { shown.push_back(path); };
    // Before any search there is no focused row, and the command only reports this.
    dialog->focused_file_ntfs_properties();
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"NTFS properties");
    EXPECT_EQ(tooltips[0].text, L"No files selected.");

    search_with_enter();
    select_only(L"c.txt");
    dialog->focused_file_ntfs_properties();
    EXPECT_EQ(shown, std::vector<AbsolutePath>{temp.path(L"c.txt")});
}

TEST_F(SearchDialogTest, AddLocationAppendsTheChosenFolderAndAddFilterAppendsConditions) {
    open_dialog();
    auto previous = ui::set_folder_browser_handler([&](const ui::FolderBrowserRequest& request) {
        EXPECT_EQ(request.owner, dialog->handle());
        // The handler answers with an item list for d, as if the user had picked that folder.
        return ui::UniqueItemIdList(::ILCreateFromPathW(temp.text(L"d").c_str()));
    });
    dialog->add_location_button().perform_click();
    ui::set_folder_browser_handler(previous);
    // The chosen folder is appended after the existing location with " | " between them.
    EXPECT_EQ(dialog->locations_box().text(), temp.path().get_path() + L" | " + temp.text(L"d"));

    dialog->show_filter_dialog = [&](HWND) {
        // The expected returns show the separator left out while the box is empty and added before
        // the next condition, so the box ends up holding both.
        EXPECT_EQ(dialog->on_filter(L"Size > 10", L'&'), L"Size > 10");
        EXPECT_EQ(dialog->on_filter(L"Attributes = Hidden", L'|'), L" | Attributes = Hidden");
    };
    dialog->add_filter_button().perform_click();
    EXPECT_EQ(dialog->filter_box().text(), L"Size > 10 | Attributes = Hidden");
}

TEST_F(SearchDialogTest, ADragFallsBackToPlainFilesAndSaysWhenNeitherCanBeMade) {
    std::vector<std::wstring> calls;
    services.files_to_data_object = [&](std::uint8_t effect, const std::vector<AbsolutePath>& files) {
        calls.push_back(L"shell " + std::to_wstring(effect) + L" " + std::to_wstring(files.size()));
        // Both services fail, which forces the fallback path and then the error report.
        throw ShellException(ShellException::files_not_in_one_directory);
        return ComPtr<IDataObject>();
    };
    services.different_files_to_data_object = [&](std::uint8_t effect, const std::vector<AbsolutePath>& files) {
        calls.push_back(L"plain " + std::to_wstring(effect) + L" " + std::to_wstring(files.size()));
        throw ShellException(ShellException::root_with_other_files);
        return ComPtr<IDataObject>();
    };
    open_dialog();
    // With nothing selected, no data object is requested at all.
    dialog->on_result_list_drag_start(); // nothing selected: no drag at all
    EXPECT_TRUE(calls.empty());

    search_with_enter();
    select_only(L"c.txt");
    dialog->result_list().set_selected(row_of(L"b\\file.txt"), true);
    dialog->on_result_list_drag_start();
    // The shell form is tried first and the plain form second. Both receive effect 2 and the two
    // selected paths.
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"shell 2 2", L"plain 2 2"}));
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"Error creating file list to drag");
    EXPECT_EQ(tooltips[0].control, dialog->handle());
}

class ResultCommandsTest : public SearchDialogTest {
protected:
    // Each service writes a readable line to `calls`, so a test can check which command ran and on
    // which paths.
    ResultCommandsTest() {
        services.copy_different_files_to_clipboard = [this](const std::vector<AbsolutePath>& files,
                                                            std::uint8_t effect) {
            calls.push_back((effect == 1 ? L"copy " : L"cut ") + names(files));
        };
        services.delete_files_threaded = [this](const std::vector<AbsolutePath>& files, bool recycle,
                                                const PasteReply&) {
            calls.push_back((recycle ? L"recycle " : L"delete ") + names(files));
        };
        services.invoke_files_properties = [this](const std::vector<AbsolutePath>& files) {
            calls.push_back(L"properties " + names(files));
        };
        services.open_group_of_files = [this](const std::vector<AbsolutePath>& files) {
            calls.push_back(L"open " + names(files));
        };
        services.pick_directory = [this](const std::optional<AbsolutePath>& initial, const std::wstring& caption,
                                         const std::wstring&, const std::wstring&, HWND) {
            // The caption names the command, and the initial directory shows where the picker
            // would start, or "-" when none.
            calls.push_back(caption + L" from " + (initial ? initial->get_path() : L"-"));
            return std::optional<AbsolutePath>();
        };
    }
    std::wstring names(const std::vector<AbsolutePath>& files) const {
        std::wstring text;
        for (const auto& file : files)
            text += (text.empty() ? L"" : L",") + file.get_path().substr(temp.path().get_path().size() + 1);
        return text;
    }
    void focus_results() {
        ::SetForegroundWindow(dialog->handle());
        ::SetFocus(dialog->result_list().handle());
        ui::pump_pending_messages();
    }
    std::vector<std::wstring> calls;
};

TEST_F(ResultCommandsTest, TheKeysOfTheResultListReachTheShellWithTheSelectedPaths) {
    open_dialog();
    search_with_enter();
    std::vector<AbsolutePath> ntfs;
    dialog->show_ntfs_properties = [&](const AbsolutePath& path, HWND) { ntfs.push_back(path); };
    select_only(L"c.txt");
    dialog->result_list().set_selected(row_of(L"b\\file.txt"), true);
    // The paths follow the order of the rows in the list, which is not fixed, so the expected text
    // is built from whichever row comes first.
    const std::wstring both = dialog->result_list().row_text(0) == L"c.txt" ? L"c.txt,b\\file.txt"
                                                                           : L"b\\file.txt,c.txt";
    const struct {
        WORD key;
        std::initializer_list<WORD> modifiers;
        std::wstring call;
    } cases[] = {
        {'C', {VK_CONTROL}, L"copy " + both},
        {VK_INSERT, {VK_CONTROL}, L"copy " + both},
        {'X', {VK_CONTROL}, L"cut " + both},
        {VK_DELETE, {}, L"recycle " + both},
        {VK_DELETE, {VK_SHIFT}, L"delete " + both},
        {VK_RETURN, {VK_MENU}, L"properties " + both},
        {VK_RETURN, {}, L"open " + both},
        {'C', {VK_CONTROL, VK_SHIFT}, L"Copy to directory from " + temp.path().get_path()},
        {'X', {VK_CONTROL, VK_SHIFT}, L"Move to directory from " + temp.path().get_path()},
    };
    // Focus is restored before each key because a command may move it. Each key must produce
    // exactly one call.
    for (const auto& c : cases) {
        calls.clear();
        focus_results();
        press(c.key, c.modifiers);
        EXPECT_TRUE(ui::pump_messages_until([&] { return !calls.empty(); }, 5s)) << c.call;
        EXPECT_EQ(calls, std::vector<std::wstring>{c.call});
    }
    // The rows stay after a delete.
    EXPECT_EQ(dialog->result_list().row_count(), 4);

    focus_results();
    // Ctrl+Alt+Enter shows NTFS properties for the focused row only, hence exactly one path.
    press(VK_RETURN, {VK_CONTROL, VK_MENU});
    ASSERT_TRUE(ui::pump_messages_until([&] { return !ntfs.empty(); }, 5s));
    EXPECT_EQ(ntfs.size(), 1u);
}

TEST_F(ResultCommandsTest, NoSelectionIsSaidUnderTheCommandsTitleAndTheMenuOffersEveryCommand) {
    open_dialog();
    search_with_enter();
    dialog->result_list().clear_selection();
    // transfer_move is the cut command, so its tooltip is titled "Cut".
    dialog->copy_selected_files(transfer_move);
    dialog->delete_selected_files(false);
    dialog->selected_files_properties();
    ASSERT_EQ(tooltips.size(), 3u);
    EXPECT_EQ(tooltips[0].title, L"Cut");
    EXPECT_EQ(tooltips[1].title, L"Delete");
    EXPECT_EQ(tooltips[2].title, L"Properties");
    for (const auto& tooltip : tooltips)
        EXPECT_EQ(tooltip.text, L"No files selected.");
    EXPECT_TRUE(calls.empty());

    // The context menu: its "Copy" item copies the selection.
    select_only(L"d");
    std::vector<std::wstring> items;
    // Stands in for showing the menu. It collects the non-empty item texts and returns the ID of
    // the item whose text begins with "Copy" and a tab, which acts as if the user chose it.
    auto previous = ui::replace_menu_tracker([&](HMENU menu, HWND, POINT) -> UINT {
        UINT copy = 0;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            wchar_t text[128]{};
            ::GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            if (text[0])
                items.push_back(text);
            if (std::wstring(text).rfind(L"Copy\t", 0) == 0)
                copy = ::GetMenuItemID(menu, i);
        }
        return copy;
    });
    dialog->show_result_menu(std::nullopt);
    ui::replace_menu_tracker(previous);
    EXPECT_EQ(calls, std::vector<std::wstring>{L"copy d"});
    // Ten non-empty entries: every result command is offered, even though only d is selected.
    EXPECT_EQ(items.size(), 10u);
}

TEST_F(SearchDialogTest, ClosingAllTabsClosesTheWindow) {
    open_dialog();
    const HWND window = dialog->handle();
    manager.close_all_tabs();
    // Closing the last tab destroys the search window with it.
    EXPECT_FALSE(::IsWindow(window));
    // Closed and unregistered: closing again reaches nothing.
    manager.close_all_tabs();
}

TEST_F(SearchDialogTest, ShowSearchDialogKeepsTheWindowUntilItIsClosed) {
    // show_search_dialog keeps the window and returns a reference to it. With no start directory,
    // the locations box is empty.
    auto& shown = show_search_dialog(strings, std::nullopt, manager, FileCommandServices{});
    const HWND window = shown.handle();
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_EQ(shown.locations_box().text(), L"");
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    // WM_CLOSE is enough to destroy the kept window. Nothing else has to release it.
    EXPECT_TRUE(ui::pump_messages_until([&] { return !::IsWindow(window); }, 5s));
    ui::pump_pending_messages(); // the deletion that follows
}

} // namespace
} // namespace zelk
