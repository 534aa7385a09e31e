/*
 * Tests for the main window built on real folders, each run against the form's tabs, its menus and
 * the settings files. The fixture swaps the message box and tooltip handlers for recorders and the
 * file chooser for a stub, and restores both handlers when it goes. Its members are made in
 * declaration order: the folders and the startup file come first, then the settings read from
 * them, and last the form, which opens the startup directory "old" and then the path "new". Some
 * tests drive the window with real key presses, so they show it and give it the focus before
 * pressing.
 */
#include "app/main_form.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/string_helper.h"
#include "core/system_error.h"
#include "search/search_dialog.h"
#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "settings/column_catalogue.h"
#include "settings/custom_settings.h"
#include "tabs/tab_manager.h"
#include "tests/app/started_window.h"
#include "tests/settings/temporary_folder.h"
#include "tests/support/process_threads.h"
#include "toolkit/message_box.h"
#include "toolkit/message_loop.h"
#include "toolkit/tab_control.h"
#include "toolkit/tooltip.h"

namespace zelk {
namespace {

// Builds a complete settings file with the hot key on, `startup` as its one startup directory and
// one view, "Details", whose only column is `column`. The tests pass 2001 for a file that loads
// and 3000 for one whose views do not convert.
std::string whole_settings(const std::wstring& startup, int column) {
    return "<zelk_settings version=\"1\">"
           "<general><use_hot_key>true</use_hot_key><hot_key_letter>Q</hot_key_letter></general>"
           "<favorites/><startup><directory>" + to_utf8(startup) + "</directory></startup>"
           "<picture_icons/><file_groups/><view_pictures/>"
           "<views><default_index>0</default_index><view><name>Details</name>"
           "<columns><column>" + std::to_string(column) + "</column></columns></view></views>"
           "</zelk_settings>";
}

// Every test gets a fresh form on empty temporary folders. Nothing opens a real dialog, because
// the handlers set up here answer in its place.
class MainFormTest : public ::testing::Test {
protected:
    MainFormTest() {
        // Each box is recorded and answered with `answer`, so a test picks yes or no before it
        // acts. The previous handler is kept so that it can be put back.
        previous_boxes_ = ui::set_message_box_handler([this](const ui::MessageBoxRequest& request) {
            boxes.push_back(request);
            return answer;
        });
        // Tooltips are recorded and never shown, so a test reads their title, text and icon from
        // `tooltips`.
        previous_tooltips_ = ui::set_tooltip_handler([this](const ui::TooltipRequest& r) { tooltips.push_back(r); });
        // Counts how often the form asks for a settings file and returns `chosen`, which stays
        // empty unless a test sets it.
        form.main_menu().choose_settings_file = [this](HWND) -> std::optional<std::wstring> {
            ++chooser_calls;
            return chosen;
        };
    }
    // Puts the earlier handlers back, so later tests and other fixtures get real boxes and
    // tooltips again.
    ~MainFormTest() override {
        ui::set_message_box_handler(previous_boxes_);
        ui::set_tooltip_handler(previous_tooltips_);
    }

    // Reads the titles in tab order. A list tab's title is its directory's full path.
    std::vector<std::wstring> tab_titles() const {
        std::vector<std::wstring> titles;
        for (int i = 0; i < form.tab_manager().count(); ++i)
            titles.push_back(form.tab_manager().page(i).get_title());
        return titles;
    }
    // Lists the names in the user folder's "Zelk" directory, which `prepared` creates. It is empty
    // until the settings are saved there.
    std::vector<std::wstring> user_files() const {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(user.file(L"Zelk"))))
            names.push_back(entry.path().filename().wstring());
        return names;
    }

    // `program` holds the program's settings folder, `user` the user's, and `dirs` the directories
    // the tabs open on.
    testing::TemporaryFolder program;
    testing::TemporaryFolder user;
    testing::TemporaryFolder dirs;
    // The folders exist before the settings and the window are made.
    bool prepared = [this] {
        ::CreateDirectoryW(program.file(L"settings").c_str(), nullptr);
        ::CreateDirectoryW(user.file(L"Zelk").c_str(), nullptr);
        ::CreateDirectoryW(dirs.file(L"old").c_str(), nullptr);
        ::CreateDirectoryW(dirs.file(L"new").c_str(), nullptr);
        // The program folder's startup file names "old", so the first tab the form opens is "old",
        // ahead of the path "new" it is given.
        testing::write_file(program.file(L"settings\\startup.xml"),
                                 "<startup><directory>" + to_utf8(dirs.file(L"old")) + "</directory></startup>");
        return true;
    }();
    UIStrings strings;
    ColumnsManager columns{strings};
    ColumnCatalogueAdapter<ColumnsManager> catalogue{columns};
    XML_IO_ErrorReporter reporter{[](const std::wstring&, const std::wstring&) {}};
    // The settings read from the folders just prepared. The error reporter drops every report.
    CustomSettings settings{L"zelk.exe", SW_SHOWNORMAL, reporter, catalogue,
                            SettingsFolders{program.file(L"settings"), user.file(L"Zelk")}};
    std::vector<ui::MessageBoxRequest> boxes;
    // Boxes are answered yes unless a test says otherwise.
    ui::BoxAnswer answer = ui::BoxAnswer::yes;
    std::vector<ui::TooltipRequest> tooltips;
    std::optional<std::wstring> chosen;
    int chooser_calls = 0;
    // The form opens the startup directories first and then this one path, so it starts with two
    // tabs.
    MainForm form{&settings, &strings, columns, {AbsolutePath(dirs.file(L"new"))}};

private:
    ui::MessageBoxHandler previous_boxes_;
    ui::TooltipHandler previous_tooltips_;
};

// The tabs come in order: startup directory, then the command-line path. The form stays hidden
// after it is built.
TEST_F(MainFormTest, OpensTheStartupDirectoriesThenThePaths) {
    EXPECT_EQ(tab_titles(), (std::vector<std::wstring>{dirs.file(L"old"), dirs.file(L"new")}));
    EXPECT_FALSE(form.is_visible()) << "shown only by the program once everything is built";
}

// With the answer "no" the chooser is never asked, and both tabs stay open.
TEST_F(MainFormTest, LoadingAskFirstAndAnsweringNoChangesNothing) {
    answer = ui::BoxAnswer::no;
    form.main_menu().on_menu_load_settings();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"[Zelk] Load settings");
    EXPECT_EQ(boxes[0].text, L"All tabs and windows are going to be closed. Would you like to continue?");
    EXPECT_EQ(boxes[0].buttons, ui::BoxButtons::yes_no);
    EXPECT_EQ(boxes[0].icon, ui::BoxIcon::question);
    EXPECT_EQ(chooser_calls, 0);
    EXPECT_EQ(tab_titles().size(), 2u);
}

// A relative name from the chooser is refused with a tooltip before any tab is closed, so both
// tabs remain.
TEST_F(MainFormTest, LoadingRefusesAFileNameThatIsNoAbsolutePath) {
    chosen = L"relative.zlks";
    form.main_menu().on_menu_load_settings();
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"Load settings");
    EXPECT_EQ(tooltips[0].text, L"Invalid file name.");
    EXPECT_EQ(tab_titles().size(), 2u);
}

// With column 3000 the load fails after the tabs have been closed. The old settings stay in force:
// the hot key is still off, since the startup file did not turn it on. The user folder gets no
// file.
TEST_F(MainFormTest, AFileWhoseViewsDoNotConvertLeavesSettingsAndFilesAloneAndNoTabs) {
    chosen = dirs.file(L"bad.zlks");
    testing::write_file(*chosen, whole_settings(dirs.file(L"new"), 3000));
    form.main_menu().on_menu_load_settings();
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].title, L"Load settings");
    // The text starts with the file's path followed by " - ". The size check below proves that a
    // message comes after it.
    EXPECT_EQ(tooltips[0].text.rfind(*chosen + L" - ", 0), 0u) << "path, then the failure";
    EXPECT_GT(tooltips[0].text.size(), chosen->size() + 3);
    EXPECT_EQ(tooltips[0].icon, ui::TooltipIcon::warning);
    EXPECT_TRUE(tab_titles().empty()) << "the tabs were closed before the load and are not reopened";
    EXPECT_FALSE(settings.get_general_settings().use_hot_key);
    EXPECT_TRUE(user_files().empty());
}

// With column 2001 the file loads: its startup directory is the only tab, an information tooltip
// names the file, and every user settings file is written.
TEST_F(MainFormTest, AGoodFileReplacesTheSettingsAndReopensItsStartupDirectories) {
    chosen = dirs.file(L"good.zlks");
    testing::write_file(*chosen, whole_settings(dirs.file(L"new"), 2001));
    form.main_menu().on_menu_load_settings();
    EXPECT_EQ(tab_titles(), std::vector<std::wstring>{dirs.file(L"new")});
    ASSERT_EQ(tooltips.size(), 1u);
    EXPECT_EQ(tooltips[0].icon, ui::TooltipIcon::information);
    EXPECT_EQ(tooltips[0].text, *chosen);
    EXPECT_TRUE(settings.get_general_settings().use_hot_key);
    EXPECT_EQ(user_files().size(), CustomSettings::user_file_names().size());
}

// The search windows of this thread, by their caption.
std::vector<SearchDialog*> search_windows() {
    // EnumThreadWindows goes through this thread's top-level windows and passes `found` through
    // the LPARAM to the callback.
    std::vector<SearchDialog*> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            // Only windows whose object is a SearchDialog are kept. Returning TRUE goes on to the
            // next window, so all of them are seen.
            if (auto* dialog = dynamic_cast<SearchDialog*>(ui::Window::from_handle(window)))
                reinterpret_cast<std::vector<SearchDialog*>*>(param)->push_back(dialog);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Builds Ctrl down, key down, key up, Ctrl up, and sends them in one SendInput call so that no
// other input comes between them. The keys reach whichever window has the focus, so callers first
// bring the form forward and focus the target.
void press(WORD key, bool with_ctrl) {
    std::vector<INPUT> inputs;
    const auto add = [&](WORD vk, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    if (with_ctrl)
        add(VK_CONTROL, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    if (with_ctrl)
        add(VK_CONTROL, KEYEVENTF_KEYUP);
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Two searches open from keys in the list and one from the menu. Each starts in the selected tab's
// directory, "new", and closing the form closes every one of them.
TEST_F(MainFormTest, CtrlFAndF3InAListAndTheMenuOpenSearchWindowsThatCloseWithTheWindow) {
    using namespace std::chrono_literals;
    // The form must be shown and in the foreground for the synthesized keys to reach its list.
    form.show();
    ::SetForegroundWindow(form.handle());
    ITabList* list = form.tab_manager().selected_list();
    ASSERT_NE(list, nullptr);
    ::SetFocus(list->handle());
    press('F', true);
    // The keys are only queued, so messages are pumped until the search window appears, for at
    // most 5 s.
    ASSERT_TRUE(ui::pump_messages_until([] { return search_windows().size() == 1; }, 5s));
    EXPECT_EQ(search_windows()[0]->locations_box().text(), dirs.file(L"new"));

    ::SetForegroundWindow(form.handle());
    ::SetFocus(list->handle());
    press(VK_F3, false);
    ASSERT_TRUE(ui::pump_messages_until([] { return search_windows().size() == 2; }, 5s));

    // The menu command runs at once and returns true when handled, so the third window is counted
    // without pumping.
    EXPECT_TRUE(form.main_menu().on_command(static_cast<WORD>(ListCommand::search)));
    ASSERT_EQ(search_windows().size(), 3u);
    for (SearchDialog* dialog : search_windows())
        EXPECT_EQ(dialog->locations_box().text(), dirs.file(L"new"));

    // Closing the form also closes every search window registered with the tab manager.
    form.close();
    EXPECT_TRUE(search_windows().empty());
    // Pumping lets the closed windows' objects be destroyed before the fixture goes.
    ui::pump_pending_messages(); // the closed windows' objects go
}

// With every tab closed, the keys reach the form itself: Ctrl+F and F3 still open search windows,
// with an empty location.
TEST_F(MainFormTest, WithoutATabCtrlFAndF3StillOpenTheSearchWindow) {
    using namespace std::chrono_literals;
    form.show();
    // Tabs may be closed once the current message is done, so pending messages are pumped before
    // checking that no list remains.
    form.tab_manager().close_all_tabs();
    ui::pump_pending_messages();
    ASSERT_EQ(form.tab_manager().selected_list(), nullptr);
    ::SetForegroundWindow(form.handle());
    ::SetFocus(form.handle());
    press('F', true);
    ASSERT_TRUE(ui::pump_messages_until([] { return search_windows().size() == 1; }, 5s));
    EXPECT_EQ(search_windows()[0]->locations_box().text(), L"");

    ::SetForegroundWindow(form.handle());
    ::SetFocus(form.handle());
    press(VK_F3, false);
    ASSERT_TRUE(ui::pump_messages_until([] { return search_windows().size() == 2; }, 5s));
    // A list's own key does nothing without a list.
    ::SetForegroundWindow(form.handle());
    ::SetFocus(form.handle());
    // F5 belongs to the list, not to the window, so with no list nothing new opens.
    press(VK_F5, false);
    ui::pump_pending_messages();
    EXPECT_EQ(search_windows().size(), 2u);

    form.close();
    EXPECT_TRUE(search_windows().empty());
    ui::pump_pending_messages();
}

// An ampersand of a path is shown, not taken for a mnemonic that hides it.
TEST_F(MainFormTest, APathWithAnAmpersandKeepsItInTheTabAndTheHistoryMenu) {
    ::CreateDirectoryW(dirs.file(L"R&D").c_str(), nullptr);
    // A directory path opens a new tab and returns true. The new tab is the last one.
    ASSERT_TRUE(form.tab_manager().create_list_tab_from_path(AbsolutePath(dirs.file(L"R&D"))));
    const int tab = form.tab_manager().count() - 1;
    wchar_t buffer[512]{};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = 512;
    ::SendMessageW(form.tab_control().handle(), TCM_GETITEMW, tab, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::wstring(buffer), dirs.file(L"R&&D"));
    EXPECT_EQ(form.tab_control().tab_text(tab), dirs.file(L"R&D"));

    // The history menu is taken to be the first submenu of the first top-level menu.
    HMENU file = ::GetSubMenu(::GetMenu(form.handle()), 0);
    HMENU history = nullptr;
    for (int i = 0; i < ::GetMenuItemCount(file) && !history; ++i)
        if (HMENU sub = ::GetSubMenu(file, i))
            history = sub;
    ASSERT_NE(history, nullptr);
    ::SendMessageW(form.handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(history), 5);
    std::vector<std::wstring> texts;
    for (int i = 0; i < ::GetMenuItemCount(history); ++i) {
        ::GetMenuStringW(history, i, buffer, 512, MF_BYPOSITION);
        texts.push_back(buffer);
    }
    // The history entry holds the path with "&" doubled, so the menu shows it as typed.
    EXPECT_NE(std::find(texts.begin(), texts.end(), dirs.file(L"R&&D")), texts.end());
}

// Enter on a file that no program opens says which file and why.
TEST_F(MainFormTest, EnterOnAFileWithNoProgramWarnsWithTheFileAndTheReason) {
    using namespace std::chrono_literals;
    // An extension that no program is registered for, so running the file fails with
    // ERROR_NO_ASSOCIATION.
    const std::wstring file = dirs.file(L"new\\data.qqq");
    testing::write_file(file, "data");
    form.show();
    // Tab 1 is the "new" tab, where the file was written.
    form.tab_manager().select(1);
    ITabList* list = form.tab_manager().selected_list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->get_current_directory(), AbsolutePath(dirs.file(L"new")));
    const HWND rows = list->handle();
    // "..", "." and the file.
    ASSERT_TRUE(ui::pump_messages_until([&] { return ListView_GetItemCount(rows) == 3; }, 20s));
    ::SetForegroundWindow(form.handle());
    ::SetFocus(rows);
    // End moves the focus to the last row, row 2, which is the file.
    press(VK_END, false);
    ASSERT_TRUE(ui::pump_messages_until([&] { return ListView_GetNextItem(rows, -1, LVNI_FOCUSED) == 2; }, 5s));
    // Enter runs the file. The failure comes back as a warning whose text is "path - system
    // message.".
    press(VK_RETURN, false);
    ASSERT_TRUE(ui::pump_messages_until([&] { return !tooltips.empty(); }, 20s));
    EXPECT_EQ(tooltips[0].title, L"Run");
    EXPECT_EQ(tooltips[0].text, file + L" - " + system_error_text(ERROR_NO_ASSOCIATION) + L".");
    EXPECT_EQ(tooltips[0].icon, ui::TooltipIcon::warning);
    form.close();
}

// The views the program folder ships are on the View menu from the first start, and each
// lays the list out its own way (Wine's list has no tiles: it shows large icons there).
TEST(MainFormViews, EveryShippedViewIsOnTheViewMenuAndLaysTheListOut) {
    using namespace std::chrono_literals;
    // A test without the fixture: the settings come from the shipped defaults folder and an empty
    // user folder, as at a first start.
    testing::TemporaryFolder user;
    testing::TemporaryFolder dirs;
    testing::write_file(dirs.file(L"a.txt"), "a");
    UIStrings strings;
    ColumnsManager columns{strings};
    ColumnCatalogueAdapter<ColumnsManager> catalogue{columns};
    std::vector<std::wstring> reports;
    XML_IO_ErrorReporter reporter{[&](const std::wstring&, const std::wstring& text) { reports.push_back(text); }};
    CustomSettings settings{L"zelk.exe", SW_SHOWNORMAL, reporter, catalogue,
                            SettingsFolders{from_utf8(ZELK_SHIPPED_DEFAULTS), user.file(L"Zelk")}};
    MainForm form{&settings, &strings, columns, {AbsolutePath(dirs.path())}};
    // Loading the shipped files reports no error.
    EXPECT_TRUE(reports.empty());
    ITabList* list = form.tab_manager().selected_list();
    ASSERT_NE(list, nullptr);
    const HWND rows = list->handle();

    // The View menu is the third top-level menu. WM_INITMENUPOPUP has the form fill it before its
    // items are read.
    HMENU view_menu = ::GetSubMenu(::GetMenu(form.handle()), 2);
    ASSERT_NE(view_menu, nullptr);
    ::SendMessageW(form.handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view_menu), 2);
    struct Layout {
        std::wstring name;
        std::vector<DWORD> views; // what the control may show
        int columns;              // the name column and the view's, when it has any
    };
    // Each view's menu position follows this table's order. Tiles also accepts LV_VIEW_ICON, as
    // the comment above the test explains.
    const Layout layouts[] = {
        {L"Details", {LV_VIEW_DETAILS}, 3},
        {L"List", {LV_VIEW_LIST}, 0},
        {L"Icons", {LV_VIEW_ICON}, 0},
        {L"Tiles", {LV_VIEW_TILE, LV_VIEW_ICON}, 3},
    };
    std::set<int> tab_images;
    for (int i = 0; i < static_cast<int>(std::size(layouts)); ++i) {
        const Layout& layout = layouts[i];
        SCOPED_TRACE(layout.name);
        wchar_t text[64]{};
        ::GetMenuStringW(view_menu, i, text, 64, MF_BYPOSITION);
        EXPECT_EQ(text, layout.name);
        const UINT id = ::GetMenuItemID(view_menu, i);
        ::PostMessageW(form.handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        // The list takes the chosen view's name at once, but its rows come later, so the layout is
        // waited for below.
        ASSERT_TRUE(ui::pump_messages_until([&] { return list->get_presentation_parameters().name == layout.name; }, 20s));
        // The rows come back from the list's worker in the new layout; until then the
        // previous view's rows (as many) stay.
        const auto shown = [&] { return static_cast<DWORD>(::SendMessageW(rows, LVM_GETVIEW, 0, 0)); };
        const auto laid_out = [&] {
            return ListView_GetItemCount(rows) == 3 &&
                   std::find(layout.views.begin(), layout.views.end(), shown()) != layout.views.end() &&
                   Header_GetItemCount(ListView_GetHeader(rows)) == layout.columns;
        };
        // On failure, the message shows the view the control actually has.
        EXPECT_TRUE(ui::pump_messages_until(laid_out, 20s)) << shown();
        EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(rows)), layout.columns);
        TCITEMW item{};
        item.mask = TCIF_IMAGE;
        ::SendMessageW(form.tab_control().handle(), TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_GE(item.iImage, 0) << "the view's picture";
        tab_images.insert(item.iImage);
    }
    // Four views, four distinct image indices: no two views share a picture.
    EXPECT_EQ(tab_images.size(), std::size(layouts)) << "a picture of its own for each view";
    form.close();
}

// Closing closes all tabs, destroys the window (the handle becomes null) and releases the hot key
// and the tray icon.
TEST_F(MainFormTest, ClosingClosesEveryTab) {
    form.close();
    EXPECT_EQ(form.tab_manager().count(), 0);
    EXPECT_EQ(form.handle(), nullptr);
    EXPECT_FALSE(form.has_hot_key());
    EXPECT_FALSE(form.has_tray_icon());
}

// Many paths on the command line each open a tab, and an idle tab keeps only its list's
// worker: the loaders' threads end once the icons are in, and all lists share one thread
// for their directories' changes.
TEST_F(MainFormTest, ManyPathsOpenAsTabsThatKeepOneThreadEachWhenIdle) {
    using namespace std::chrono_literals;
    // A hundred directories, each with one file, so every list has something to load.
    constexpr int count = 100;
    std::vector<AbsolutePath> paths;
    for (int i = 0; i < count; ++i) {
        const std::wstring directory = dirs.file(L"many\\" + std::to_wstring(i));
        std::filesystem::create_directories(std::filesystem::path(directory));
        testing::write_file(directory + L"\\a.txt", "x");
        paths.emplace_back(directory);
    }
    // A second form on the same settings. It opens the startup directory "old" and then the 100
    // paths, 101 tabs in all.
    MainForm many{&settings, &strings, columns, paths};
    ASSERT_EQ(many.tab_manager().count(), 1 + count) << "the startup directory, then every path";
    EXPECT_EQ(many.tab_manager().page(count).get_title(), paths.back().get_path());
    // No tooltip: none of the 100 tabs was refused or failed.
    EXPECT_TRUE(tooltips.empty());

    // Waits up to 120 s for every thread named "FileInfoLoader " to end.
    EXPECT_TRUE(testing::wait_for_threads_to_end(L"FileInfoLoader ", 120s));
    // This form's lists and the fixture's two.
    EXPECT_EQ(testing::thread_names_starting_with(L"DirectoryManager ").size(), static_cast<std::size_t>(count + 3));
    // One watcher thread at most serves all the lists of both forms.
    EXPECT_LE(testing::thread_names_starting_with(L"DirectoryWatcher ").size(), 1u);
}

// When the show command is SW_SHOWNORMAL, start_state from the command line decides the state. Any
// other show command wins over it: "start_state=maximized" with SW_SHOWMINNOACTIVE ends minimized.
TEST(MainFormStart, ShowsTheWindowInTheStateOfTheShowCommandOrElseOfTheSettings) {
    struct Case {
        const wchar_t* command_line;
        int show_command;
        bool maximized;
        bool minimized;
    };
    const Case cases[] = {
        {L"zelk.exe", SW_SHOWNORMAL, false, false},
        {L"zelk.exe", SW_SHOWMAXIMIZED, true, false},
        {L"zelk.exe", SW_SHOWMINNOACTIVE, false, true},
        {L"zelk.exe start_state=maximized", SW_SHOWNORMAL, true, false},
        {L"zelk.exe start_state=maximized", SW_SHOWMINNOACTIVE, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << to_utf8(c.command_line) << " / " << c.show_command);
        // A window started as the program starts it, from this command line and show command.
        testing::StartedWindow started(c.command_line, c.show_command);
        started.form.show_in_start_state();
        EXPECT_TRUE(started.form.is_visible());
        EXPECT_EQ(::IsZoomed(started.form.handle()) != FALSE, c.maximized);
        EXPECT_EQ(::IsIconic(started.form.handle()) != FALSE, c.minimized);
    }
}

// The window starts minimized with Win+Q registered. A WM_HOTKEY message restores it, and closing
// the window unregisters the key.
TEST(MainFormStart, TheHotKeyBringsTheWindowBackAndGoesWhenTheWindowCloses) {
    testing::StartedWindow started(L"zelk.exe use_hot_key=true hot_key_letter=Q", SW_SHOWMINNOACTIVE);
    MainForm& form = started.form;
    form.show_in_start_state();
    // RegisterHotKey fails if another window already holds Win+Q, which stops the test here.
    ASSERT_TRUE(form.has_hot_key()) << "Win+Q was refused";
    ASSERT_TRUE(::IsIconic(form.handle()));
    ::SendMessageW(form.handle(), WM_HOTKEY, MainForm::hot_key_id, MAKELPARAM(MOD_WIN, 'Q'));
    EXPECT_FALSE(::IsIconic(form.handle()));
    const HWND window = form.handle();
    form.close();
    EXPECT_FALSE(form.has_hot_key());
    // Released: another window may take the key now.
    ui::Form other(L"Other", SIZE{100, 100});
    EXPECT_TRUE(::RegisterHotKey(other.handle(), 7, MOD_WIN, 'Q'));
    ::UnregisterHotKey(other.handle(), 7);
    // The closed form's window no longer exists.
    EXPECT_FALSE(::IsWindow(window));
}

} // namespace
} // namespace zelk
