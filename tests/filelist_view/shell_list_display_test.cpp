// The real list on a display with the shell's commands, driven through real input:
// the shell's context menu on a right click, and Delete answered in the shell's
// confirmation.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/com_task.h"
#include "tests/filelist_view/shell_list_test_support.h"
#include "tests/support/real_input.h"
#include "tests/filesystem/fixture_snapshot.h"
#include "toolkit/message_box.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

// Fills a zeroed 64-character buffer, so a name longer than that comes back cut short; the menu
// class #32768 and dialog class #32770 compared here fit easily.
std::wstring class_of(HWND window) {
    wchar_t name[64]{};
    ::GetClassNameW(window, name, 64);
    return name;
}

// A visible window of this process of the given class that the UI thread does not
// own when `foreign_only`; null when there is none.
HWND find_window(const wchar_t* class_name, DWORD ui_thread, bool foreign_only) {
    // EnumWindows passes the callback only one LPARAM, so the search criteria and the result
    // travel together in this struct, whose address the callback casts back.
    struct Search {
        const wchar_t* class_name;
        DWORD ui_thread;
        bool foreign_only;
        HWND found = nullptr;
    } search{class_name, ui_thread, foreign_only};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD process = 0;
            const DWORD thread = ::GetWindowThreadProcessId(window, &process);
            // Windows of other processes, hidden windows and windows of any other class are
            // skipped; returning TRUE lets the enumeration go on to the next window.
            if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window) || class_of(window) != s.class_name)
                return TRUE;
            // With foreign_only, windows the UI thread owns are also skipped, so only a window
            // shown by another thread of this process can match.
            if (s.foreign_only && thread == s.ui_thread)
                return TRUE;
            // The first match ends the enumeration by returning FALSE, so when several windows
            // qualify, the one EnumWindows yields first wins.
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    // Stays null when nothing matched, since the field starts as nullptr and only a match sets it.
    return search.found;
}

using testing::send_mouse;

// Presses and releases each key in turn, with `modifier` held throughout.
void send_keys(std::initializer_list<WORD> keys, WORD modifier = 0) {
    // All events go out in one SendInput call, so no other input can come between them. Example:
    // keys {VK_DELETE} with VK_SHIFT gives four events: Shift down, Delete down, Delete up, Shift
    // up.
    std::vector<INPUT> inputs;
    const auto key = [&inputs](WORD code, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (modifier)
        key(modifier, false);
    for (const WORD code : keys) {
        key(code, false);
        key(code, true);
    }
    if (modifier)
        key(modifier, true);
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Shows the fixture's form on construction, because the real mouse and keyboard input these tests
// send only reaches a window on the display.
class ShellListDisplayTest : public testing::ShellListFixture {
protected:
    ShellListDisplayTest() { form.show(); }

    // The centre of the row's text, on the screen.
    static POINT row_point(const ui::ListView& list, int row) {
        // Takes a point 20 pixels in from the row's left edge and halfway down. Example: bounds
        // left 0, top 40, bottom 58 give client point (20, 49), which ClientToScreen then moves by
        // the list's screen position.
        const RECT bounds = list.row_bounds(row);
        POINT point{bounds.left + 20, (bounds.top + bounds.bottom) / 2};
        ::ClientToScreen(list.handle(), &point);
        return point;
    }
};

// One right click must bring up exactly one menu, holding at least the shell's Copy, Delete and
// Properties items, and must leave the clicked row selected.
TEST_F(ShellListDisplayTest, ARightClickOnARowShowsTheShellsMenuOnly) {
    temp.make_file(L"a.txt");
    auto tab = open(temp.path());
    auto& rows = tab->control();
    ASSERT_TRUE(pump_until([&] { return row_of(rows, L"a.txt") >= 0; }));
    ::SetForegroundWindow(form.handle());

    // Another thread watches for menus, reads the first and closes every one.
    const DWORD ui_thread = ::GetCurrentThreadId();
    // Shared with the watcher thread: stop ends its loop, menus counts every new menu window, and
    // items, guarded by mutex, collects the first menu's cleaned item texts.
    std::atomic<bool> stop{false};
    std::atomic<int> menus{0};
    std::mutex mutex;
    std::vector<std::wstring> items;
    std::thread watcher([&] {
        // last keeps a menu window from being counted again on each 20 ms poll while it is still
        // on screen after Escape was posted.
        HWND last = nullptr;
        while (!stop) {
            // foreign_only is false here, so a menu window of any thread of this process counts,
            // the UI thread's included.
            HWND menu_window = find_window(L"#32768", ui_thread, false);
            if (menu_window && menu_window != last) {
                last = menu_window;
                // MN_GETHMENU asks the menu window for its HMENU; SendMessageW waits until the
                // window's thread answers, which needs that thread to be handling messages.
                HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(menu_window, MN_GETHMENU, 0, 0));
                // The post-increment tests the old count, so only the first menu has its items
                // read, while every menu is still counted.
                if (menus++ == 0 && menu) {
                    const std::lock_guard lock(mutex);
                    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
                        wchar_t text[128]{};
                        ::GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
                        std::wstring item = text;
                        // Removes the ampersands that mark access keys, so an item such as
                        // "&Delete" compares equal to "Delete".
                        std::erase(item, L'&');
                        items.push_back(item);
                    }
                }
                ::PostMessageW(menu_window, WM_KEYDOWN, VK_ESCAPE, 0);
            }
            // Polls every 20 ms until the test sets stop.
            std::this_thread::sleep_for(20ms);
        }
    });

    // A real right button press and release at the row through SendInput, so the list sees the
    // messages a user's click produces.
    send_mouse(row_point(rows, row_of(rows, L"a.txt")), MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    // Pumping is what lets the UI thread show the menu and answer MN_GETHMENU while the watcher
    // waits.
    const bool shown = pump_until([&] { return menus.load() >= 1; });
    // A background menu would follow at once; give it the time to.
    ui::pump_messages_until([] { return false; }, 500ms);
    // The watcher captures locals by reference, so it is stopped and joined before any assertion
    // can end the test early and destroy them.
    stop = true;
    watcher.join();

    ASSERT_TRUE(shown);
    // Exactly one: a count of two would mean a second menu followed the row's within the 500 ms
    // pumped above.
    EXPECT_EQ(menus.load(), 1);
    EXPECT_THAT(items, ::testing::IsSupersetOf({L"Copy", L"Delete", L"Properties"}));
    EXPECT_TRUE(rows.is_selected(row_of(rows, L"a.txt")));
    EXPECT_TRUE(host.warnings.empty());
    tab->close();
}

// Answers the first shell confirmation that a thread other than the UI thread shows
// with its Yes button, and records its text.
class ConfirmationAnswerer {
public:
    // Polls on its own thread from construction, every 20 ms, until it answers one dialog or the
    // destructor stops it.
    explicit ConfirmationAnswerer(DWORD ui_thread)
        : thread_([this, ui_thread] {
              while (!stop_) {
                  // foreign_only is true, so dialogs the UI thread owns are never answered here.
                  if (HWND dialog = find_window(L"#32770", ui_thread, true)) {
                      wchar_t title[256]{};
                      ::GetWindowTextW(dialog, title, 256);
                      {
                          const std::lock_guard lock(mutex_);
                          // The title is written under the mutex because title() reads it from the
                          // test's thread.
                          title_ = title;
                      }
                      // Posts a BN_CLICKED from the Yes button, as a click would; a dialog without
                      // an IDYES item gets IDOK instead. Posting rather than sending keeps this
                      // thread from waiting on the dialog's thread.
                      if (HWND yes = ::GetDlgItem(dialog, IDYES))
                          ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(yes));
                      else
                          ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                      // Set after the answer is posted, so answered() being true means the answer
                      // is queued, not that the dialog has closed.
                      answered_ = true;
                      // Answers a single dialog: the thread ends here, and a later dialog goes
                      // unanswered.
                      return;
                  }
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    // Setting stop_ first ends a thread still polling, which is the only way it ends when no
    // dialog ever appeared; join then waits for it.
    ~ConfirmationAnswerer() {
        stop_ = true;
        thread_.join();
    }
    bool answered() const { return answered_; }
    std::wstring title() const {
        const std::lock_guard lock(mutex_);
        return title_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> answered_{false};
    mutable std::mutex mutex_;
    std::wstring title_;
    // Declared last, so stop_, answered_, mutex_ and title_ are all constructed before the thread
    // starts using them, and the destructor body joins it before they are destroyed.
    std::thread thread_;
};

TEST_F(ShellListDisplayTest, ADeleteKeyAnsweredInTheConfirmationTakesExactlyTheSelectedEntry) {
    // Each case makes its own directory, so the files of the two cases never share one list.
    const struct {
        const char* name;
        const wchar_t* directory;
        WORD modifier;
        std::wstring doomed;
        std::wstring kept;
    } cases[] = {
        {"Delete", L"plain", 0, L"doomed.txt", L"kept.txt"},
        // The plain path of "foo." names "foo".
        {"Shift+Delete on a trailing-dot twin", L"twins", VK_SHIFT, L"foo.", L"foo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The doomed and kept files are written by exact path, so the second case gets both "foo."
        // and "foo" side by side.
        const std::wstring root = temp.make_directory(c.directory).get_path();
        testing::make_exact_file(root + L"\\" + c.doomed, "doomed");
        testing::make_exact_file(root + L"\\" + c.kept, "kept");
        auto tab = open(AbsolutePath(root));
        auto& rows = tab->control();
        // Both rows must be listed before anything is clicked, since row_of gives -1 until they
        // appear.
        ASSERT_TRUE(pump_until([&] { return row_of(rows, c.doomed) >= 0 && row_of(rows, c.kept) >= 0; }));
        ::SetForegroundWindow(form.handle());
        // A click selects the row and gives the list the keyboard, then the key.
        send_mouse(row_point(rows, row_of(rows, c.doomed)), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        // Keyboard focus must be on the list as well as the row selected, because the Delete key
        // goes to whichever window has focus.
        ASSERT_TRUE(pump_until([&] { return rows.is_selected(row_of(rows, c.doomed)) && ::GetFocus() == rows.handle(); }));
        // If the kept row were selected too, Delete would take both and the test could not tell
        // the entries apart.
        ASSERT_FALSE(rows.is_selected(row_of(rows, c.kept)));

        // Built before the key is sent so its thread is already polling when the confirmation
        // appears; it is destroyed at the end of each pass, stopping its thread.
        const ConfirmationAnswerer answerer(::GetCurrentThreadId());
        send_keys({VK_DELETE}, c.modifier);
        // Pumping on the UI thread while waiting keeps the list responsive as the confirmation is
        // shown and answered.
        ASSERT_TRUE(pump_until([&] { return answerer.answered(); }));
        // The deletion runs as COM tasks; waiting up to 60 s for them to finish before the files
        // are read.
        ASSERT_TRUE(wait_for_COM_tasks(60s));
        EXPECT_TRUE(pump_until([&] { return row_of(rows, c.doomed) < 0; }));
        // Checked by exact path, so in the trailing-dot case this reads "foo." itself and the next
        // line reads "foo", which must keep its contents.
        EXPECT_EQ(testing::read_exactly(root + L"\\" + c.doomed), "<unreadable>");
        EXPECT_EQ(testing::read_exactly(root + L"\\" + c.kept), "kept");
        EXPECT_GE(row_of(rows, c.kept), 0);
        EXPECT_TRUE(host.warnings.empty());
        tab->close();
    }
}

TEST_F(ShellListDisplayTest, AnF2RenameToTheCaseOfATwinIsRefusedAndLeavesTheFile) {
    // The setup leaves A.txt and a.txt, two names differing only in case, in one directory; twin
    // is only a step towards a.txt and is deleted once make_case_twin has run.
    const std::wstring root = temp.path().get_path();
    testing::make_exact_file(root + L"\\A.txt", "upper A");
    testing::make_exact_file(root + L"\\twin", "lower a");
    testing::make_case_twin(root, L"twin", L"a.txt");
    ASSERT_TRUE(::DeleteFileW((L"\\\\?\\" + root + L"\\twin").c_str()));
    auto tab = open(temp.path());
    auto& rows = tab->control();
    // The list keys its rows by name without case: it shows one of the two.
    ASSERT_TRUE(pump_until([&] { return row_of(rows, L"A.txt") >= 0 || row_of(rows, L"a.txt") >= 0; }));
    // Which of the two the list shows decides the rename below: it types the other case.
    const bool upper_shown = row_of(rows, L"A.txt") >= 0;
    const int row = row_of(rows, upper_shown ? L"A.txt" : L"a.txt");
    EXPECT_EQ(rows.row_colour(row), RGB(192, 0, 0)) << "the row of two entries is marked";
    ::SetForegroundWindow(form.handle());
    send_mouse(row_point(rows, row), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pump_until([&] { return rows.is_selected(row) && ::GetFocus() == rows.handle(); }));

    // F2 starts the label edit of the focused row.
    send_keys({VK_F2});
    HWND edit = nullptr;
    // LVM_GETEDITCONTROL returns null until the label edit exists; waiting also for focus ensures
    // the typed keys go into the edit.
    ASSERT_TRUE(pump_until([&] {
        edit = reinterpret_cast<HWND>(::SendMessageW(rows.handle(), LVM_GETEDITCONTROL, 0, 0));
        return edit != nullptr && ::GetFocus() == edit;
    }));
    // The whole name is selected: typed over with the other case, then Enter.
    if (upper_shown)
        send_keys({'A'});
    else
        send_keys({'A'}, VK_SHIFT);
    // With the first letter's case flipped, the typed name is exactly the twin's: a shown A.txt is
    // renamed to a.txt, a shown a.txt to A.txt; VK_OEM_PERIOD types the dot and Return commits.
    send_keys({VK_OEM_PERIOD, 'T', 'X', 'T', VK_RETURN});
    // The refusal comes back as a warning to the host, so the test waits for the first one.
    ASSERT_TRUE(pump_until([&] { return !host.warnings.empty(); }));

    EXPECT_EQ(host.warnings.size(), 1u);
    // ShellTabHost records a warning tooltip as title, colon, space, text, so a warning titled
    // Rename starts with "Rename: ".
    EXPECT_TRUE(host.warnings.front().starts_with(L"Rename: ")) << host.warnings.front();
    EXPECT_EQ(testing::read_exactly(root + L"\\A.txt"), "upper A");
    EXPECT_EQ(testing::read_exactly(root + L"\\a.txt"), "lower a");
    // Enumerating the directory confirms that exactly the two names remain, besides . and .., with
    // no file added or removed by the refused rename.
    WIN32_FIND_DATAW record{};
    std::vector<std::wstring> names;
    const HANDLE search = ::FindFirstFileW((L"\\\\?\\" + root + L"\\*").c_str(), &record);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        names.push_back(record.cFileName);
    while (::FindNextFileW(search, &record));
    ::FindClose(search);
    EXPECT_THAT(names, ::testing::UnorderedElementsAre(L".", L"..", L"A.txt", L"a.txt"));
    tab->close();
}

// Ctrl+A selects every entry; then a click or an arrow key leaves one row selected,
// in the rows and in the control alike, whichever layout the list is in.
TEST_F(ShellListDisplayTest, AClickOrAnArrowKeyAfterSelectAllLeavesOneSelectedRow) {
    constexpr int files = 150; // more than the list clears a row at a time
    for (int i = 0; i < files; ++i)
        temp.make_file(L"file" + std::to_wstring(1000 + i) + L".txt");
    auto tab = open(temp.path());
    auto& rows = tab->control();
    // The list shows files + 2 rows; select all below selects only the 150 files, so the two other
    // rows are never part of it.
    ASSERT_TRUE(pump_until([&] { return rows.row_count() == files + 2; }));
    ::SetForegroundWindow(form.handle());

    // Applied to the tab for the details cases; the list layout cases come first in the table
    // because it is never undone.
    PresentationParameters details;
    details.columns = {1000, 2001};
    struct Case {
        const char* name;
        bool details;
        // The input after select all, and the row it should leave selected.
        std::function<int()> act;
    };
    // Returns the clicked row, which is the one that should stay selected.
    const auto click = [&](int row) {
        send_mouse(row_point(rows, row), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        return row;
    };
    // Computes the expected row before pressing Down: the row after the focused one, or row 0 when
    // no row is focused (-1 + 1).
    const auto down = [&] {
        const int next = rows.focused_row().value_or(-1) + 1;
        testing::press(VK_DOWN);
        return next;
    };
    const std::vector<Case> cases = {
        {"list layout: a click on a selected row", false, [&] { return click(row_of(rows, L"file1003.txt")); }},
        {"list layout: a click on the parent row", false, [&] { return click(0); }},
        {"list layout: Down", false, down},
        {"details: a click on a selected row", true, [&] { return click(row_of(rows, L"file1005.txt")); }},
        {"details: a click on the parent row", true, [&] { return click(0); }},
        {"details: Down", true, down},
    };
    // Each case selects all again, so it does not depend on the single selection the previous case
    // left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.details)
            tab->list().update_presentation_parameters(details);
        // Also waits until the tab is no longer waiting, so the keys below are not sent while it
        // is still updating.
        ASSERT_TRUE(pump_until([&] { return rows.row_count() == files + 2 && !tab->is_waiting(); }));
        ::SetFocus(rows.handle());
        // Focus is set first so that Ctrl+A reaches the list.
        testing::press('A', {VK_CONTROL});
        ASSERT_TRUE(pump_until([&] { return static_cast<int>(rows.selected_rows().size()) == files; }));
        const int expected = c.act();
        // The list's own record of the selection must be the one expected row; the two messages
        // below check that the control agrees.
        ASSERT_TRUE(pump_until([&] { return rows.selected_rows() == std::vector<int>{expected}; }))
            << rows.selected_rows().size() << " rows selected";
        EXPECT_EQ(::SendMessageW(rows.handle(), LVM_GETSELECTEDCOUNT, 0, 0), 1);
        // LVM_GETNEXTITEM starting from -1 finds the first selected item, which must be the
        // expected row.
        EXPECT_EQ(::SendMessageW(rows.handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), expected);
    }
    EXPECT_TRUE(host.warnings.empty());
    tab->close();
}

// Control down, key down, key up, Control up, in one SendInput call: the same as send_keys({key},
// VK_CONTROL).
void send_key_with_control(WORD key) {
    INPUT keys[4]{};
    for (auto& input : keys)
        input.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_CONTROL;
    keys[1].ki.wVk = key;
    keys[2].ki.wVk = key;
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    keys[3].ki.wVk = VK_CONTROL;
    keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(4, keys, sizeof(INPUT));
}

// Wine's shell replaces on a move without asking: the list asks first, and Skip keeps
// both files as they were.
TEST_F(ShellListDisplayTest, CutAndPasteOntoATakenNameAsksAndSkipKeepsBothFiles) {
    // Both directories hold a three.txt with different contents, so pasting the cut file into
    // other hits a taken name.
    temp.make_directory(L"ops");
    temp.make_file(L"ops\\three.txt", "ops three");
    temp.make_directory(L"other");
    temp.make_file(L"other\\three.txt", "other three");
    // Snapshot of the whole tree before the cut and paste, compared with the one taken at the end.
    const auto before = testing::snapshot_of(temp.path());
    std::vector<std::wstring> questions;
    // Stands in for the choice box: it records each question as caption|text and answers choice 1
    // without showing anything; the previous handler is kept to restore later.
    const auto previous = ui::set_choice_box_handler([&](const ui::ChoiceBoxRequest& request) {
        questions.push_back(request.caption + L"|" + request.text);
        return ui::ChoiceBoxAnswer{1, false};
    });

    // A second window, placed at x 620 just right of the 600-wide form, so clicks on each list
    // land in its own window.
    ui::Form other_form(L"other", SIZE{400, 300});
    ::SetWindowPos(other_form.handle(), nullptr, 620, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    other_form.show();
    auto source = open(temp.path(L"ops"));
    auto target = open(other_form, temp.path(L"other"));
    auto& source_rows = source->control();
    auto& target_rows = target->control();
    ASSERT_TRUE(pump_until([&] { return row_of(source_rows, L"three.txt") >= 0 && row_of(target_rows, L"three.txt") >= 0; }));

    ::SetForegroundWindow(form.handle());
    send_mouse(row_point(source_rows, row_of(source_rows, L"three.txt")), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pump_until([&] { return ::GetFocus() == source_rows.handle(); }));
    send_key_with_control('X');
    // CF_HDROP on the clipboard shows the cut has reached it before the paste is sent.
    ASSERT_TRUE(pump_until([&] { return ::IsClipboardFormatAvailable(CF_HDROP) != FALSE; }));

    ::SetForegroundWindow(other_form.handle());
    send_mouse(row_point(target_rows, row_of(target_rows, L"three.txt")), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pump_until([&] { return ::GetFocus() == target_rows.handle(); }));
    send_key_with_control('V');
    // Waits for the question and for no COM task still pending, checked with a zero timeout on
    // each poll.
    ASSERT_TRUE(pump_until([&] { return !questions.empty() && wait_for_COM_tasks(0ms); }));
    // A further 200 ms of pumping lets any late file operation happen before the snapshot is
    // compared.
    ui::pump_messages_until([] { return false; }, 200ms);
    // Restored before the assertions below, which would otherwise leave the recording handler in
    // place when one ends the test.
    ui::set_choice_box_handler(previous);

    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], L"[Zelk] Paste|" + temp.text(L"other\\three.txt") + L" already exists. Replace it with " +
                                temp.text(L"ops\\three.txt") + L"?");
    // Equal snapshots mean neither file was moved, replaced or changed.
    EXPECT_EQ(testing::snapshot_of(temp.path()), before);
    EXPECT_TRUE(host.warnings.empty());
    source->close();
    target->close();
}

} // namespace
} // namespace zelk
