// The main window on the display, driven as a user drives it: real key presses and
// mouse clicks (SendInput) through the window's own message loop.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "filelist/row_model.h"
#include "tabs/tab_manager.h"
#include "tests/app/started_window.h"
#include "toolkit/message_loop.h"
#include "toolkit/tab_control.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

// One SendInput call, so the events go in as a block in this order.
void send(std::vector<INPUT> inputs) {
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A virtual-key press or release with no modifiers of its own.
INPUT key_input(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// The key with the modifiers held around it.
void press(WORD key, std::initializer_list<WORD> modifiers = {}) {
    // Modifiers go down in the order given, then the key goes down and up, then the modifiers are
    // released in the same order.
    std::vector<INPUT> inputs;
    for (WORD modifier : modifiers)
        inputs.push_back(key_input(modifier, false));
    inputs.push_back(key_input(key, false));
    inputs.push_back(key_input(key, true));
    for (WORD modifier : modifiers)
        inputs.push_back(key_input(modifier, true));
    send(inputs);
}

// KEYEVENTF_UNICODE sends each UTF-16 unit in wScan with no virtual key, so the text does not
// depend on the keyboard layout. Each unit gets a press and a release.
void type(const std::wstring& text) {
    std::vector<INPUT> inputs;
    for (wchar_t c : text)
        for (bool up : {false, true}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = c;
            input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            inputs.push_back(input);
        }
    send(inputs);
}

// A left click at the middle of a rectangle in the window's client coordinates.
void click(HWND window, const RECT& client) {
    // The centre of the rectangle, turned into screen coordinates. The cursor is moved there
    // because mouse input without MOUSEEVENTF_MOVE clicks where the cursor is.
    POINT at{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    ::ClientToScreen(window, &at);
    ::SetCursorPos(at.x, at.y);
    INPUT input[2]{};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    send({input[0], input[1]});
}

// Screen pixels within a rectangle of a window's client area that are dark like text.
int dark_pixels(HWND window, RECT client) {
    ::MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    // After mapping the two corners to the screen, an empty or inverted rectangle counts no
    // pixels.
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return 0;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    // The negative height gives a top-down bitmap, so rows are in screen order. At 32 bits each
    // pixel is one DWORD, with red, green and blue in bits 16, 8 and 0.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP section = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, section);
    ::BitBlt(memory, 0, 0, width, height, screen, client.left, client.top, SRCCOPY);
    ::GdiFlush();
    int dark = 0;
    for (int i = 0; i < width * height; ++i) {
        const DWORD p = static_cast<const DWORD*>(bits)[i];
        // A pixel counts as dark when red, green and blue are each below 100 of 255.
        if (((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100)
            ++dark;
    }
    ::SelectObject(memory, old);
    ::DeleteObject(section);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    // Everything is unselected and freed before returning, so repeated polling leaks no GDI
    // objects.
    return dark;
}

// Every wait in this file gives up after 15 s.
bool pump_until(const std::function<bool()>& done) { return ui::pump_messages_until(done, 15s); }

// A dialog runs its own loop inside the key's handling: a second hand types the text
// into it once it shows, then Enter. Join the thread after the key.
std::thread type_into_dialog(std::wstring title, std::wstring text) {
    // Polls every 50 ms, for up to 15 s, for a window with this exact title. It waits 300 ms more
    // before typing, so the keys are not sent before the dialog is ready. If the window never
    // appears, the text is typed anyway once the time is up.
    return std::thread([title = std::move(title), text = std::move(text)] {
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (!::FindWindowW(nullptr, title.c_str()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(300ms);
        type(text);
        press(VK_RETURN);
    });
}

// Each test gets a shown, foreground main window on one tab, "home", whose directory holds "sub"
// and "old.txt". "sub" holds "inner.txt", and "other" sits beside "home".
class MainWindowOnScreen : public ::testing::Test {
protected:
    MainWindowOnScreen() {
        // The directory chooser records where it was asked to start and returns `chosen`.
        form.main_menu().choose_directory = [this](const std::optional<AbsolutePath>& initial, HWND) {
            chooser_started_at = initial;
            return chosen;
        };
        // SendInput reaches only the foreground window, so the form is shown and brought forward
        // first.
        form.show();
        ::SetForegroundWindow(form.handle());
        // The predicate is never true: this just pumps messages for 300 ms so the window settles.
        ui::pump_messages_until([] { return false; }, 300ms);
    }
    // The destructor body runs before the members go, so the tabs are closed while the window and
    // the folders still exist.
    ~MainWindowOnScreen() override { form.tab_manager().close_all_tabs(); }

    TabManager& tabs() { return form.tab_manager(); }
    std::vector<std::wstring> titles() {
        std::vector<std::wstring> result;
        for (int i = 0; i < tabs().count(); ++i)
            result.push_back(tabs().page(i).get_title());
        return result;
    }
    // Assumes a tab is selected, which each test keeps true.
    HWND list() { return tabs().selected_list()->handle(); }
    // With iSubItem 0, LVM_GETITEMTEXTW returns the first column, the entry's name.
    std::wstring row_text(int row) {
        wchar_t buffer[512]{};
        LVITEMW item{};
        item.pszText = buffer;
        item.cchTextMax = 512;
        ::SendMessageW(list(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    // A linear search over the rows. -1 when the name is not shown.
    int row_of(const std::wstring& name) {
        const auto count = static_cast<int>(::SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row)
            if (row_text(row) == name)
                return row;
        return -1;
    }
    // Waits for the row, then clicks its name: the list takes the focus and selects it.
    void click_row(const std::wstring& name) {
        // The rows come from the list's worker, so the row is waited for first.
        ASSERT_TRUE(pump_until([&] { return row_of(name) >= 0; })) << "no row " << std::string(name.begin(), name.end());
        // LVM_GETITEMRECT reads which part it wants from `left`, so LVIR_LABEL asks for the name's
        // rectangle.
        RECT bounds{LVIR_LABEL};
        ::SendMessageW(list(), LVM_GETITEMRECT, row_of(name), reinterpret_cast<LPARAM>(&bounds));
        click(list(), bounds);
        // The click is done when the list has the focus and this row is selected.
        ASSERT_TRUE(pump_until([&] {
            return ::GetFocus() == list() &&
                   ::SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == row_of(name);
        }));
    }

    testing::TemporaryFolder files;
    // Declared before `started`, so the folders and files exist when the window opens on "home".
    bool prepared = [this] {
        ::CreateDirectoryW(files.file(L"home").c_str(), nullptr);
        ::CreateDirectoryW(files.file(L"home\\sub").c_str(), nullptr);
        testing::write_file(files.file(L"home\\sub\\inner.txt"), "");
        testing::write_file(files.file(L"home\\old.txt"), "old");
        ::CreateDirectoryW(files.file(L"other").c_str(), nullptr);
        return true;
    }();
    testing::StartedWindow started{L"zelk.exe", SW_SHOWNORMAL, {AbsolutePath(files.file(L"home"))}};
    MainForm& form = started.form;
    std::optional<AbsolutePath> chosen;
    std::optional<AbsolutePath> chooser_started_at;
};

// Right after the start, with no click, the list has the focus, and Backspace goes up to the
// parent, where "home" is one of the rows.
TEST_F(MainWindowOnScreen, AtTheStartTheListTakesTheKeysWithoutAClick) {
    ASSERT_TRUE(pump_until([&] { return row_of(L"sub") >= 0; }));
    EXPECT_TRUE(pump_until([&] { return ::GetFocus() == list(); }));
    press(VK_BACK);
    EXPECT_TRUE(pump_until([&] { return row_of(L"home") >= 0; })) << "Backspace went up";
}

// Enter on "sub" opens it in the same tab. Backspace and Alt+Up both go back to "home", with "sub"
// selected.
TEST_F(MainWindowOnScreen, EnterOnAFolderOpensItAndBackspaceOrAltUpGoesBack) {
    click_row(L"sub");
    press(VK_RETURN);
    ASSERT_TRUE(pump_until([&] { return row_of(L"inner.txt") >= 0; }));
    EXPECT_EQ(titles(), std::vector<std::wstring>{files.file(L"home\\sub")});

    press(VK_BACK);
    ASSERT_TRUE(pump_until([&] { return row_of(L"old.txt") >= 0; }));
    EXPECT_EQ(titles(), std::vector<std::wstring>{files.file(L"home")});

    // The directory gone up from is selected.
    ASSERT_TRUE(pump_until([&] {
        return ::SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == row_of(L"sub");
    }));
    press(VK_RETURN);
    ASSERT_TRUE(pump_until([&] { return row_of(L"inner.txt") >= 0; }));
    // Alt is held around Up, as VK_MENU.
    press(VK_UP, {VK_MENU});
    ASSERT_TRUE(pump_until([&] { return row_of(L"old.txt") >= 0; })) << "Alt+Up goes up too";
    EXPECT_EQ(titles(), std::vector<std::wstring>{files.file(L"home")});
    // Letting Alt go after Alt+Up leaves the menu bar alone: the next key is the list's.
    ASSERT_TRUE(pump_until([&] {
        return ::SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == row_of(L"sub");
    }));
    press(VK_DOWN);
    EXPECT_TRUE(pump_until([&] {
        return ::SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == row_of(L"old.txt");
    }));
    // GUI_INMENUMODE would be set if releasing Alt had activated the menu bar.
    GUITHREADINFO gui{sizeof gui};
    ::GetGUIThreadInfo(::GetCurrentThreadId(), &gui);
    EXPECT_FALSE(gui.flags & GUI_INMENUMODE);
}

// Going up shortens the title: the strip must not keep painting the old one's tail.
TEST_F(MainWindowOnScreen, TheTabStripRepaintsAShorterTitleWhole) {
    // The tab's rectangle is measured after "sub" is opened, when its title is longest, and again
    // after going back up.
    ui::TabControl& strip = form.tab_control();
    click_row(L"sub");
    press(VK_RETURN);
    ASSERT_TRUE(pump_until([&] { return row_of(L"inner.txt") >= 0; }));
    // Lets the strip finish painting the long title before it is measured.
    ui::pump_messages_until([] { return false; }, 300ms);
    const RECT long_title = strip.tab_rect(0);

    press(VK_BACK);
    ASSERT_TRUE(pump_until([&] { return row_of(L"old.txt") >= 0; }));
    const RECT short_title = strip.tab_rect(0);
    // The short title must end more than 8 px before the long one, so the tail checked below is
    // wide enough to mean something.
    ASSERT_LT(short_title.right + 8, long_title.right);
    // The area only the long title covered, 4 px past the new end and 3 px in from the top and
    // bottom.
    const RECT tail{short_title.right + 4, long_title.top + 3, long_title.right, long_title.bottom - 3};
    // Painting has run when the new title's own text shows.
    EXPECT_TRUE(pump_until([&] { return dark_pixels(strip.handle(), short_title) > 20; }));
    ui::pump_messages_until([] { return false; }, 300ms);
    // Dark pixels in the tail would be the old title's text still on screen.
    EXPECT_EQ(dark_pixels(strip.handle(), tail), 0) << "the old title's tail is still painted";
}

// F2 opens the list's in-place editor. The typed name and Enter rename the file on disk, and the
// list shows the new name in place of the old.
TEST_F(MainWindowOnScreen, F2EditsTheNameInPlaceAndEnterRenames) {
    click_row(L"old.txt");
    press(VK_F2);
    // LVM_GETEDITCONTROL returns the edit box while a label is being edited, and null otherwise.
    ASSERT_TRUE(pump_until([&] { return ::SendMessageW(list(), LVM_GETEDITCONTROL, 0, 0) != 0; }));
    type(L"new.txt");
    press(VK_RETURN);
    ASSERT_TRUE(pump_until([&] { return row_of(L"new.txt") >= 0 && row_of(L"old.txt") < 0; }));
    EXPECT_TRUE(testing::exists(files.file(L"home\\new.txt")));
    EXPECT_FALSE(testing::exists(files.file(L"home\\old.txt")));
    EXPECT_EQ(titles().size(), 1u) << "the Enter that ended the edit opened nothing";
}

// Escape is no command of the main window: it ends an edit, and on the list it does nothing.
TEST_F(MainWindowOnScreen, EscapeOnTheListKeepsTheWindowAndItsTab) {
    // Escape followed by Enter on "sub": the window and its tab stay, and Enter opens "sub".
    click_row(L"sub");
    press(VK_ESCAPE);
    // Keys are taken in order: once the Enter after it has opened the folder, the Escape was handled.
    press(VK_RETURN);
    ASSERT_TRUE(pump_until([&] { return row_of(L"inner.txt") >= 0; }));
    EXPECT_TRUE(::IsWindow(form.handle()) && ::IsWindowVisible(form.handle()));
    EXPECT_EQ(titles(), std::vector<std::wstring>{files.file(L"home\\sub")});
}

// Each edit is ended by Escape, then by Enter with the name unchanged, then by Escape again. F2
// must start a new edit every time, and the file keeps its name.
TEST_F(MainWindowOnScreen, F2AfterAnEndedEditEditsAgain) {
    click_row(L"old.txt");
    for (WORD end : {VK_ESCAPE, VK_RETURN, VK_ESCAPE}) {
        press(VK_F2);
        ASSERT_TRUE(pump_until([&] { return ::SendMessageW(list(), LVM_GETEDITCONTROL, 0, 0) != 0; }))
            << "F2 after an edit ended by key " << end;
        press(end);
        ASSERT_TRUE(pump_until([&] { return ::SendMessageW(list(), LVM_GETEDITCONTROL, 0, 0) == 0; }));
        EXPECT_TRUE(pump_until([&] { return ::GetFocus() == list(); })) << "the list has the keys again";
    }
    EXPECT_TRUE(testing::exists(files.file(L"home\\old.txt")));
    EXPECT_EQ(titles().size(), 1u);
}

TEST_F(MainWindowOnScreen, CtrlASelectsEveryEntryAndTheEditMenuEveryFile) {
    // Walks the selection: LVM_GETNEXTITEM from -1 finds the first selected row, and from each row
    // found, the next one.
    const auto selected = [&] {
        std::vector<std::wstring> names;
        for (int row = -1; (row = static_cast<int>(::SendMessageW(list(), LVM_GETNEXTITEM, row, LVNI_SELECTED))) >= 0;)
            names.push_back(row_text(row));
        return names;
    };
    click_row(L"sub");
    press('A', {VK_CONTROL});
    // ".." and "." are not selected, only the real entries, in row order.
    EXPECT_TRUE(pump_until([&] { return selected() == std::vector<std::wstring>{L"sub", L"old.txt"}; }))
        << "the special rows are left out";
    // Alt+E opens the Edit menu and F chooses its item that selects only the files.
    press('E', {VK_MENU});
    press('F');
    EXPECT_TRUE(pump_until([&] { return selected() == std::vector<std::wstring>{L"old.txt"}; }));
}

// Ctrl+D opens the selected "sub" in a second tab, which becomes selected. Ctrl+W closes it and
// leaves "home" with the keys.
TEST_F(MainWindowOnScreen, CtrlDOpensTheSelectedFolderInANewTabAndCtrlWClosesIt) {
    click_row(L"sub");
    press('D', {VK_CONTROL});
    ASSERT_TRUE(pump_until([&] { return tabs().count() == 2; }));
    EXPECT_EQ(titles(), (std::vector<std::wstring>{files.file(L"home"), files.file(L"home\\sub")}));
    EXPECT_EQ(tabs().selected(), 1);
    ASSERT_TRUE(pump_until([&] { return ::GetFocus() == list(); })) << "the new tab's list has the keys";

    press('W', {VK_CONTROL});
    ASSERT_TRUE(pump_until([&] { return tabs().count() == 1; }));
    EXPECT_EQ(titles(), std::vector<std::wstring>{files.file(L"home")});
    EXPECT_TRUE(pump_until([&] { return ::GetFocus() == list(); })) << "the remaining list has the keys";
}

// Alt+F then O asks the chooser, which starts at the current list's directory, "home", and opens
// the answer, "other", in a new tab.
TEST_F(MainWindowOnScreen, TheFileMenusOpenDirectoryOpensTheChosenDirectoryInANewTab) {
    chosen = AbsolutePath(files.file(L"other"));
    click_row(L"sub");
    press('F', {VK_MENU});
    press('O');
    ASSERT_TRUE(pump_until([&] { return tabs().count() == 2; }));
    EXPECT_EQ(titles(), (std::vector<std::wstring>{files.file(L"home"), files.file(L"other")}));
    EXPECT_EQ(chooser_started_at, AbsolutePath(files.file(L"home")));
}

// Alt+F then D moves the only tab's list into a window of its own, titled "[Zelk] " plus the path.
// Once that window is closed, the tab manager holds no detached list.
TEST_F(MainWindowOnScreen, TheFileMenusDetachMovesTheListIntoAWindowOfItsOwn) {
    click_row(L"sub");
    press('F', {VK_MENU});
    press('D');
    ASSERT_TRUE(pump_until([&] { return tabs().count() == 0 && tabs().detached_list_count() == 1; }));
    const HWND window = ::FindWindowW(nullptr, (L"[Zelk] " + files.file(L"home")).c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(::IsWindowVisible(window));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(pump_until([&] { return tabs().detached_list_count() == 0; }));
}

// Two tabs, the second selected. With two tabs, Ctrl+Tab from tab 1 wraps to tab 0, Ctrl+PageDown
// goes to the next tab and Ctrl+PageUp back. Clicking a tab still switches afterwards.
TEST_F(MainWindowOnScreen, TabsSwitchByKeysAndClicksStillSwitchAfterwards) {
    chosen = AbsolutePath(files.file(L"other"));
    form.main_menu().run_command(ListCommand::open_directory);
    ASSERT_EQ(tabs().count(), 2);
    ASSERT_EQ(tabs().selected(), 1);
    // Clicking the current-directory row gives the list the focus without selecting a real entry.
    click_row(current_directory_row_text);

    press(VK_TAB, {VK_CONTROL});
    ASSERT_TRUE(pump_until([&] { return tabs().selected() == 0; }));
    EXPECT_TRUE(pump_until([&] { return ::GetFocus() == list(); }));
    press(VK_NEXT, {VK_CONTROL});
    ASSERT_TRUE(pump_until([&] { return tabs().selected() == 1; }));
    press(VK_PRIOR, {VK_CONTROL});
    ASSERT_TRUE(pump_until([&] { return tabs().selected() == 0; }));

    ui::TabControl& strip = form.tab_control();
    click(strip.handle(), strip.tab_rect(1));
    EXPECT_TRUE(pump_until([&] { return tabs().selected() == 1; })) << "a click after keys switches";
    click(strip.handle(), strip.tab_rect(0));
    EXPECT_TRUE(pump_until([&] { return tabs().selected() == 0; }));
    EXPECT_TRUE(pump_until([&] { return ::GetFocus() == list(); })) << "the list keeps the keys";
}

// A file type the registry says how to make new, for the test's length. The prefix offers a
// text document and a compressed folder too: a name that lists before them is chosen first.
class ScopedShellNewType {
public:
    // Writes HKEY_CLASSES_ROOT\<extension>\ShellNew with an empty NullFile value. The size, one
    // wchar_t, covers the terminating null. Writing there needs the rights to change
    // HKEY_CLASSES_ROOT.
    explicit ScopedShellNewType(const std::wstring& extension) : key_(extension) {
        HKEY shell_new = nullptr;
        ::RegCreateKeyExW(HKEY_CLASSES_ROOT, (key_ + L"\\ShellNew").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &shell_new, nullptr);
        ::RegSetValueExW(shell_new, L"NullFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
        ::RegCloseKey(shell_new);
    }
    // Deletes the whole extension key, ShellNew included.
    ~ScopedShellNewType() { ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key_.c_str()); }

private:
    std::wstring key_;
};

TEST_F(MainWindowOnScreen, CtrlNMakesANewFileOfTheChosenTypeInTheListsDirectory) {
    const ScopedShellNewType zelknew(L".aazelknew");
    click_row(L"old.txt");
    // The typing thread starts before the key, because handling Ctrl+N runs the dialog's own loop
    // inside the pump below.
    std::thread typist = type_into_dialog(L"[Zelk] Create new file", L"memo");
    press('N', {VK_CONTROL});
    const bool made = pump_until([&] { return testing::exists(files.file(L"home\\memo.aazelknew")); });
    // Joined after the pump, by which time the dialog has been answered or the thread has given
    // up.
    typist.join();
    EXPECT_TRUE(made) << "the name went before the proposed extension";
    EXPECT_TRUE(pump_until([&] { return row_of(L"memo.aazelknew") >= 0; }));
    // The dialog closed after its Enter.
    EXPECT_FALSE(::FindWindowW(nullptr, L"[Zelk] Create new file"));
}

// After a dialog the keys go where they went before it: to the list.
TEST_F(MainWindowOnScreen, AfterTheNewDirectoryDialogTheListTakesTheKeys) {
    // Ctrl+Shift+N asks for a directory name. The directory "fresh" is made and entered, the list
    // gets the focus back, and Backspace returns to "home".
    click_row(L"old.txt");
    std::thread typist = type_into_dialog(L"[Zelk] New directory", L"fresh");
    press('N', {VK_CONTROL, VK_SHIFT});
    const bool entered = pump_until([&] { return titles() == std::vector<std::wstring>{files.file(L"home\\fresh")}; });
    typist.join();
    ASSERT_TRUE(entered) << "the new directory was made and entered";
    EXPECT_TRUE(pump_until([&] { return ::GetFocus() == list(); })) << "the list has the keys again";
    press(VK_BACK);
    EXPECT_TRUE(pump_until([&] { return titles() == std::vector<std::wstring>{files.file(L"home")}; }));
}

// Ctrl+C on "old.txt" in "home", then pasting through the Edit menu in a new "other" tab, copies
// the file with its contents and leaves the original where it was.
TEST_F(MainWindowOnScreen, CtrlCInOneTabAndTheEditMenusPasteInAnotherCopyTheFile) {
    // The clipboard needs OLE on the window's thread, as the program has it.
    const HRESULT ole = ::OleInitialize(nullptr);
    chosen = AbsolutePath(files.file(L"other"));
    click_row(L"old.txt");
    press('C', {VK_CONTROL});
    press('F', {VK_MENU});
    press('O');
    ASSERT_TRUE(pump_until([&] { return tabs().count() == 2 && ::GetFocus() == list(); }));

    press('E', {VK_MENU});
    press('P');
    EXPECT_TRUE(pump_until([&] { return row_of(L"old.txt") >= 0; }));
    EXPECT_EQ(testing::read_file(files.file(L"other\\old.txt")), "old");
    EXPECT_TRUE(testing::exists(files.file(L"home\\old.txt")));
    ::OleSetClipboard(nullptr);
    // OleInitialize also succeeds with S_FALSE when OLE was already started, and every success
    // needs its own OleUninitialize.
    if (SUCCEEDED(ole))
        ::OleUninitialize();
}

} // namespace
} // namespace zelk
