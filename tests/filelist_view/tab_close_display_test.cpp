// Closing a tab on screen while another list's change handler is still running on the
// thread every watch of the process shares.

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/ui_strings.h"
#include "filelist/columns_manager.h"
#include "filelist_view/directory_manager_adapter.h"
#include "filelist_view/file_list_tab.h"
#include "tabs/tab_manager.h"
#include "tests/filelist_view/list_view_test_support.h"
#include "toolkit/form.h"
#include "toolkit/message_loop.h"
#include "toolkit/tab_control.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using testing::TempDirectory;

// Holds the handler that enters it until opened.
class HandlerGate {
public:
    // Called on the delivering thread before the list's observer. Until arm() it returns at once,
    // so earlier changes pass; once armed it marks entry, wakes waiters, then blocks until open().
    // The wait releases mutex_, so the test thread can still call entered(), is_open() and open().
    void pass() {
        std::unique_lock lock(mutex_);
        if (!armed_)
            return;
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Armed only after b.txt is shown, so the listings and changes before that are never held.
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    bool is_open() {
        std::lock_guard lock(mutex_);
        return open_;
    }
    // Calling it twice, as the test and the safety thread both may, changes nothing more.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Each flag only goes from false to true and is never reset, so one gate holds one handler
    // once.
    bool armed_ = false;
    bool entered_ = false;
    bool open_ = false;
};

// Modifier down, key down, key up, modifier up in one batch, so the key arrives with the modifier
// held at whichever window has focus.
void press(WORD key, WORD modifier) {
    INPUT inputs[4]{};
    const WORD keys[4] = {modifier, key, key, modifier};
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    ::SendInput(4, inputs, sizeof(INPUT));
}

// Searches the item labels in order with an exact, case-sensitive compare; -1 means not there yet.
int row_of(HWND list, const std::wstring& name) {
    const auto count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        wchar_t text[MAX_PATH]{};
        LVITEMW item{};
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        if (name == text)
            return row;
    }
    return -1;
}

// Every wait pumps the message loop, so the lists keep handling messages, and gives up after 20 s.
bool pump_until(const std::function<bool()>& done) { return ui::pump_messages_until(done, 20s); }

TEST(TabCloseOnScreen, CtrlWClosesATabWhileAnotherListsChangeHandlerIsHeld) {
    TempDirectory held_directory;
    TempDirectory closed_directory;
    testing::write_file(held_directory / L"a.txt");
    testing::write_file(closed_directory / L"b.txt");
    HandlerGate gate;
    UIStrings strings;
    ColumnsManager columns{strings};
    // The first list's monitor runs its handler through the gate.
    const auto held_watcher = [&gate](const AbsolutePath& directory, DirectoryWatcher::Observer observer, bool track,
                                      const ListingChunks& take, const std::function<void()>& watching) {
        // Like the default watcher but for the callback, which first passes the gate, so a held
        // gate blocks the thread delivering it.
        return std::make_unique<DirectoryWatcher>(
            directory,
            [&gate, observer = std::move(observer)] {
                gate.pass();
                observer();
            },
            track, take, make_platform_directory_watcher(), DirectoryWatcher::list_in_chunks, watching);
    };
    TabListFactory factory = [&](ui::Window& parent, const RECT& bounds, const TabListArguments& arguments,
                                 ITabListHost& host) -> std::unique_ptr<ITabList> {
        // Only the held directory's tab gets the gated watcher.
        const bool held = arguments.path == held_directory.path();
        return std::make_unique<FileListTab>(
            parent, bounds, arguments, host, strings,
            ListSettingsSource{[] { return PriorityGroups(); }, [] { return PicturesToIconInfo(); }},
            directory_manager_factory(columns, nullptr,
                                      held ? DirectoryManagerPlatform::MakeDirectoryWatcher(held_watcher)
                                           : DirectoryManagerPlatform::MakeDirectoryWatcher()),
            FileCommandServices{});
    };
    ViewPtr view = std::make_shared<PresentationParameters>();
    ui::Form form{L"Tabs", SIZE{600, 400}};
    ui::TabControl tabs{form, RECT{0, 0, 600, 400}};
    TabManager manager{form, tabs, strings, [&] { return view; }, factory};
    form.show();
    ::SetForegroundWindow(form.handle());
    // The second tab becomes selected (index 1); its list is what the click and Ctrl+W target.
    ASSERT_TRUE(manager.create_list_tab(held_directory.path(), false, std::nullopt));
    ASSERT_TRUE(manager.create_list_tab(closed_directory.path(), false, std::nullopt));
    ASSERT_EQ(manager.selected(), 1);
    const HWND closed_list = manager.selected_list()->handle();
    ASSERT_TRUE(pump_until([&] { return row_of(closed_list, L"b.txt") >= 0; }));

    // Another process's change in the first list's directory: its handler enters and stays.
    gate.arm();
    testing::write_file(held_directory / L"new.txt");
    ASSERT_TRUE(pump_until([&] { return gate.entered(); }));
    // Opened in any case in the end, so that a close that waits for it cannot hang the run.
    std::thread safety([&] {
        // About 30 s of polling (300 × 100 ms), longer than pump_until's 20 s, before opening the
        // gate anyway.
        for (int i = 0; i < 300 && !gate.is_open(); ++i)
            std::this_thread::sleep_for(100ms);
        gate.open();
    });

    // LVIR_LABEL in left asks for the label rectangle; a real click at its centre gives the list
    // focus.
    RECT bounds{LVIR_LABEL};
    ::SendMessageW(closed_list, LVM_GETITEMRECT, row_of(closed_list, L"b.txt"), reinterpret_cast<LPARAM>(&bounds));
    POINT at{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    ::ClientToScreen(closed_list, &at);
    testing::send_mouse(at, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pump_until([&] { return ::GetFocus() == closed_list; }));
    press('W', VK_CONTROL);
    const bool closed = pump_until([&] { return manager.count() == 1; });
    // Read before the test opens the gate: a close that finished only because the safety thread
    // opened it makes this false.
    const bool closed_while_held = closed && !gate.is_open();
    gate.open();
    safety.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(closed_while_held) << "closing the tab waited for the other list's handler";

    // The held list goes on: its change reaches its rows once it is shown.
    ASSERT_EQ(manager.selected(), 0);
    const HWND held_list = manager.selected_list()->handle();
    EXPECT_TRUE(pump_until([&] { return row_of(held_list, L"new.txt") >= 0; }));
    manager.close_all_tabs();
}

} // namespace
} // namespace zelk
