// The real list on a display with the shell's commands, driven through real input:
// the shell's context menu on a right click, and Delete answered in the shell's
// confirmation.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/com_task.h"
#include "tests/filelist_view/shell_list_test_support.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

std::wstring class_of(HWND window) {
    wchar_t name[64]{};
    ::GetClassNameW(window, name, 64);
    return name;
}

// A visible window of this process of the given class that the UI thread does not
// own when `foreign_only`; null when there is none.
HWND find_window(const wchar_t* class_name, DWORD ui_thread, bool foreign_only) {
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
            if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window) || class_of(window) != s.class_name)
                return TRUE;
            if (s.foreign_only && thread == s.ui_thread)
                return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

using testing::send_mouse;

class ShellListDisplayTest : public testing::ShellListFixture {
protected:
    ShellListDisplayTest() { form.show(); }

    // The centre of the row's text, on the screen.
    static POINT row_point(const ui::ListView& list, int row) {
        const RECT bounds = list.row_bounds(row);
        POINT point{bounds.left + 20, (bounds.top + bounds.bottom) / 2};
        ::ClientToScreen(list.handle(), &point);
        return point;
    }
};

TEST_F(ShellListDisplayTest, ARightClickOnARowShowsTheShellsMenuOnly) {
    temp.make_file(L"a.txt");
    auto tab = open(temp.path());
    auto& rows = tab->control();
    ASSERT_TRUE(pump_until([&] { return row_of(rows, L"a.txt") >= 0; }));
    ::SetForegroundWindow(form.handle());

    // Another thread watches for menus, reads the first and closes every one.
    const DWORD ui_thread = ::GetCurrentThreadId();
    std::atomic<bool> stop{false};
    std::atomic<int> menus{0};
    std::mutex mutex;
    std::vector<std::wstring> items;
    std::thread watcher([&] {
        HWND last = nullptr;
        while (!stop) {
            HWND menu_window = find_window(L"#32768", ui_thread, false);
            if (menu_window && menu_window != last) {
                last = menu_window;
                HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(menu_window, MN_GETHMENU, 0, 0));
                if (menus++ == 0 && menu) {
                    const std::lock_guard lock(mutex);
                    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
                        wchar_t text[128]{};
                        ::GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
                        std::wstring item = text;
                        std::erase(item, L'&');
                        items.push_back(item);
                    }
                }
                ::PostMessageW(menu_window, WM_KEYDOWN, VK_ESCAPE, 0);
            }
            std::this_thread::sleep_for(20ms);
        }
    });

    send_mouse(row_point(rows, row_of(rows, L"a.txt")), MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    const bool shown = pump_until([&] { return menus.load() >= 1; });
    // A background menu would follow at once; give it the time to.
    ui::pump_messages_until([] { return false; }, 500ms);
    stop = true;
    watcher.join();

    ASSERT_TRUE(shown);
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
    explicit ConfirmationAnswerer(DWORD ui_thread)
        : thread_([this, ui_thread] {
              while (!stop_) {
                  if (HWND dialog = find_window(L"#32770", ui_thread, true)) {
                      wchar_t title[256]{};
                      ::GetWindowTextW(dialog, title, 256);
                      {
                          const std::lock_guard lock(mutex_);
                          title_ = title;
                      }
                      if (HWND yes = ::GetDlgItem(dialog, IDYES))
                          ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(yes));
                      else
                          ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                      answered_ = true;
                      return;
                  }
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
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
    std::thread thread_;
};

TEST_F(ShellListDisplayTest, TheDeleteKeyAnsweredInTheConfirmationTakesTheFileFromTheDirectoryAndTheList) {
    temp.make_file(L"doomed.txt");
    temp.make_file(L"kept.txt");
    auto tab = open(temp.path());
    auto& rows = tab->control();
    ASSERT_TRUE(pump_until([&] { return row_of(rows, L"doomed.txt") >= 0 && row_of(rows, L"kept.txt") >= 0; }));
    ::SetForegroundWindow(form.handle());
    // A click selects the row and gives the list the keyboard, then Delete.
    send_mouse(row_point(rows, row_of(rows, L"doomed.txt")), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pump_until([&] { return rows.is_selected(row_of(rows, L"doomed.txt")) && ::GetFocus() == rows.handle(); }));
    ASSERT_FALSE(rows.is_selected(row_of(rows, L"kept.txt")));

    const ConfirmationAnswerer answerer(::GetCurrentThreadId());
    INPUT keys[2]{};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = VK_DELETE;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, keys, sizeof(INPUT));
    ASSERT_TRUE(pump_until([&] { return answerer.answered(); }));
    ASSERT_TRUE(wait_for_COM_tasks(60s));
    EXPECT_TRUE(pump_until([&] { return row_of(rows, L"doomed.txt") < 0; }));
    EXPECT_FALSE(std::filesystem::exists(temp.path(L"doomed.txt").get_path()));
    EXPECT_GE(row_of(rows, L"kept.txt"), 0);
    EXPECT_TRUE(host.warnings.empty());
    tab->close();
}

} // namespace
} // namespace zelk
