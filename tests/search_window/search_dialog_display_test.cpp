// The search window on screen, driven by real mouse and keyboard input: a click on
// "Start search" runs a real search over a small tree, the rows are read back from
// the control, and keys in the result list open tabs.
#include "search/search_dialog.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "filelist_view/shell_file_commands.h"
#include "tests/search_window/search_dialog_fixture.h"

namespace zelk {
namespace {

using testing::OpenedTab;
using testing::SearchDialogTest;
using testing::press;
using namespace std::chrono_literals;

POINT screen_centre(HWND window, RECT client) {
    ::MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    return POINT{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
}

void click_at(POINT at, DWORD down = MOUSEEVENTF_LEFTDOWN, DWORD up = MOUSEEVENTF_LEFTUP) {
    ::SetCursorPos(at.x, at.y);
    INPUT input[2]{};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = down;
    input[1].mi.dwFlags = up;
    ::SendInput(2, input, sizeof(INPUT));
}

void right_click_at(POINT at) { click_at(at, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP); }

// Another thread reads the item texts of every popup menu shown, then closes it.
class MenuReader {
public:
    MenuReader()
        : thread_([this] {
              HWND last = nullptr;
              while (!stop_) {
                  const HWND window = ::FindWindowW(L"#32768", nullptr);
                  if (window && window != last && ::IsWindowVisible(window)) {
                      last = window;
                      read(reinterpret_cast<HMENU>(::SendMessageW(window, MN_GETHMENU, 0, 0)));
                      ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
                  } else if (!window) {
                      last = nullptr;
                  }
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~MenuReader() {
        stop_ = true;
        thread_.join();
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return menus_.size();
    }
    std::vector<std::wstring> items(std::size_t menu) {
        std::lock_guard lock(mutex_);
        return menus_.at(menu);
    }

private:
    void read(HMENU menu) {
        std::vector<std::wstring> items;
        for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
            wchar_t text[128]{};
            ::GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
            std::wstring item = text;
            std::erase(item, L'&');
            if (const auto tab = item.find(L'\t'); tab != std::wstring::npos)
                item.resize(tab);
            if (!item.empty())
                items.push_back(item);
        }
        std::lock_guard lock(mutex_);
        menus_.push_back(std::move(items));
    }

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::vector<std::wstring>> menus_;
    std::thread thread_;
};

// The text of a row as the control holds it.
std::wstring control_row_text(HWND list, int row) {
    wchar_t buffer[MAX_PATH]{};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = buffer;
    item.cchTextMax = MAX_PATH;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// The image of a row as the control holds it (negative: none).
int control_row_image(HWND list, int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

TEST_F(SearchDialogTest, AClickSearchesAndKeysInTheResultsOpenTabs) {
    open_dialog();
    ::SetForegroundWindow(dialog->handle());
    ui::pump_messages_until([] { return false; }, 300ms);

    const HWND button = dialog->start_stop_button().handle();
    RECT button_rect{};
    ::GetClientRect(button, &button_rect);
    click_at(screen_centre(button, button_rect));
    // A search this small may end within one pump: wait for its rows and its end.
    const HWND list = dialog->result_list().handle();
    ASSERT_TRUE(ui::pump_messages_until(
        [&] { return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 4 && !dialog->search_started(); }, 30s));
    std::vector<std::wstring> texts;
    for (int i = 0; i < 4; ++i)
        texts.push_back(control_row_text(list, i));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"b", L"b\\file.txt", L"c.txt", L"d"}));
    EXPECT_EQ(dialog->start_stop_text(), L"Start search");
    // The shell's icons follow the rows.
    EXPECT_TRUE(ui::pump_messages_until(
        [&] {
            for (int i = 0; i < 4; ++i)
                if (control_row_image(list, i) < 0)
                    return false;
            return true;
        },
        30s));

    // A click on the directory's row, then Enter: a tab on it.
    const RECT d_row = dialog->result_list().row_bounds(row_of(L"d"));
    click_at(screen_centre(list, RECT{d_row.left + 4, d_row.top, d_row.left + 40, d_row.bottom}));
    ASSERT_TRUE(ui::pump_messages_until([&] { return ::GetFocus() == list; }, 5s));
    press(VK_RETURN);
    ASSERT_TRUE(ui::pump_messages_until([&] { return opened.size() == 1; }, 5s));
    EXPECT_EQ(opened[0], (OpenedTab{temp.path(L"d"), std::nullopt}));
    EXPECT_FALSE(dialog->search_started());

    // Ctrl+D on the file: its directory with the file selected.
    const RECT file_row = dialog->result_list().row_bounds(row_of(L"b\\file.txt"));
    click_at(screen_centre(list, RECT{file_row.left + 4, file_row.top, file_row.left + 40, file_row.bottom}));
    ASSERT_TRUE(ui::pump_messages_until(
        [&] { return dialog->feed().selected_files() == std::vector<AbsolutePath>{temp.path(L"b\\file.txt")}; }, 5s));
    press('D', {VK_CONTROL});
    ASSERT_TRUE(ui::pump_messages_until([&] { return opened.size() == 2; }, 5s));
    EXPECT_EQ(opened[1], (OpenedTab{temp.path(L"b"), temp.path(L"b\\file.txt")}));
}

TEST_F(SearchDialogTest, ARightClickOnResultsShowsTheShellsMenuElsewhereTheWindowsOwn) {
    add_shell_file_commands(services);
    open_dialog();
    search_with_enter();
    const HWND list = dialog->result_list().handle();
    const auto row_point = [&](const std::wstring& text) {
        const RECT row = dialog->result_list().row_bounds(row_of(text));
        return screen_centre(list, RECT{row.left + 4, row.top, row.left + 40, row.bottom});
    };
    MenuReader menus;

    // A result: the shell's menu for it.
    right_click_at(row_point(L"c.txt"));
    ASSERT_TRUE(ui::pump_messages_until([&] { return menus.count() == 1; }, 10s));
    EXPECT_THAT(menus.items(0), ::testing::IsSupersetOf({L"Copy", L"Delete", L"Properties", L"Rename"}));
    EXPECT_THAT(menus.items(0), ::testing::Not(::testing::Contains(strings.new_from_selection())));
    EXPECT_EQ(dialog->feed().selected_files(), std::vector<AbsolutePath>{temp.path(L"c.txt")});

    // Results of two directories: the window's own commands, which act on both.
    dialog->result_list().set_selected(row_of(L"b\\file.txt"), true);
    right_click_at(row_point(L"c.txt"));
    ASSERT_TRUE(ui::pump_messages_until([&] { return menus.count() == 2; }, 10s));
    EXPECT_THAT(menus.items(1), ::testing::Contains(strings.new_from_selection()));
    EXPECT_EQ(dialog->feed().selected_files().size(), 2u);

    // The background: the window's own commands too.
    RECT client{};
    ::GetClientRect(list, &client);
    right_click_at(screen_centre(list, RECT{client.left + 20, client.bottom - 30, client.left + 60, client.bottom - 10}));
    ASSERT_TRUE(ui::pump_messages_until([&] { return menus.count() == 3; }, 10s));
    EXPECT_THAT(menus.items(2), ::testing::Contains(strings.new_from_selection()));
    // No menu followed another.
    ui::pump_messages_until([] { return false; }, 500ms);
    EXPECT_EQ(menus.count(), 3u);
    EXPECT_TRUE(tooltips.empty());
}

} // namespace
} // namespace zelk
