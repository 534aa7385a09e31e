// A row dragged from one list window onto another with synthetic mouse input: the
// real list controls, OLE drag and drop and the shell's move, on a display.

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "shell/com_task.h"
#include "tests/filelist_view/shell_list_test_support.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;

// Moves the mouse and presses or releases the left button, as a hand would.
void move_mouse_to(POINT screen) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>(screen.x * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1));
    input.mi.dy = static_cast<LONG>(screen.y * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ::SendInput(1, &input, sizeof input);
}

void left_button(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    ::SendInput(1, &input, sizeof input);
}

// From one point to another in steps, each reaching the drag's loop as a move of its own.
void glide(POINT from, POINT to, int steps) {
    for (int step = 1; step <= steps; ++step) {
        move_mouse_to(POINT{from.x + (to.x - from.x) * step / steps, from.y + (to.y - from.y) * step / steps});
        std::this_thread::sleep_for(30ms);
    }
}

class ListDragDisplayTest : public testing::ShellListFixture {
protected:
    ListDragDisplayTest() {
        form.show();
        target_form.show();
        ::SetWindowPos(target_form.handle(), nullptr, 760, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    ~ListDragDisplayTest() override { wait_for_COM_tasks(30s); }

    static POINT screen_point(const ui::ListView& list, POINT client) {
        ::ClientToScreen(list.handle(), &client);
        return client;
    }

    ui::Form target_form{L"target", SIZE{400, 300}};
};

TEST_F(ListDragDisplayTest, ARowDraggedOntoAnotherWindowsListMovesIntoItsDirectory) {
    const auto source_directory = temp.make_directory(L"source");
    const auto target_directory = temp.make_directory(L"target");
    const auto dragged = temp.make_file(L"source\\dragged.txt", "content");
    auto source = open(source_directory);
    auto target = open(target_form, target_directory);
    auto& source_list = source->control();
    auto& target_list = target->control();
    ASSERT_TRUE(pump_until([&] { return row_of(source_list, L"dragged.txt") >= 0; }));
    ASSERT_TRUE(pump_until([&] { return target_list.row_count() == 2; }));

    const RECT row = source_list.row_bounds(row_of(source_list, L"dragged.txt"));
    const POINT grab = screen_point(source_list, POINT{row.left + 20, (row.top + row.bottom) / 2});
    const POINT release = screen_point(target_list, POINT{200, 200});
    const AbsolutePath moved = target_directory.combine(FileName(L"dragged.txt"));

    std::thread hand([&] {
        move_mouse_to(grab);
        std::this_thread::sleep_for(100ms);
        left_button(true);
        std::this_thread::sleep_for(100ms);
        glide(grab, release, 20);
        std::this_thread::sleep_for(200ms);
        left_button(false);
    });
    // The drag's own loop runs inside the source list's handler while this pumps.
    const bool arrived = pump_until([&] { return std::filesystem::exists(moved.get_path()); });
    hand.join();
    EXPECT_TRUE(arrived);
    // A list's drag prefers a move, and no key asked for a copy.
    EXPECT_TRUE(pump_until([&] { return !std::filesystem::exists(dragged.get_path()); }));
    EXPECT_TRUE(pump_until([&] { return row_of(target_list, L"dragged.txt") >= 0; }));
    EXPECT_TRUE(pump_until([&] { return row_of(source_list, L"dragged.txt") < 0; }));
    EXPECT_TRUE(host.warnings.empty());
    source->close();
    target->close();
}

} // namespace
} // namespace zelk
