// Rendering under a real X server: the pixels of the screen show what the controls drew.
#include "toolkit/button.h"
#include "toolkit/form.h"
#include "toolkit/tooltip.h"
#include "toolkit/win32_list_view.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/message_box.h"
#include "toolkit/message_loop.h"
#include "toolkit/unique_handle.h"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

// The screen's pixels in a rectangle, read from the screen DC (PrintWindow draws no
// child controls under Wine).
class ScreenShot {
public:
    // Copies the area from the screen DC into a top-down 32-bit DIB section. The negative height
    // puts row 0 at the top, so pixel (x, y) of the area sits at index y * width + x; a 420 by 320
    // area holds 134400 pixels.
    explicit ScreenShot(const RECT& area) : area_(area) {
        width_ = area.right - area.left;
        height_ = area.bottom - area.top;
        pixels_.resize(static_cast<size_t>(width_) * height_);
        WindowDc screen(nullptr);
        UniqueDc memory(::CreateCompatibleDC(screen.get()));
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB};
        void* bits = nullptr;
        UniqueBitmap section(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        {
            // The section stays selected only while the blit runs. GdiFlush makes GDI finish
            // writing the bits before memcpy reads them, 4 bytes per pixel.
            SelectObjectScope select(memory.get(), section.get());
            ::BitBlt(memory.get(), 0, 0, width_, height_, screen.get(), area.left, area.top, SRCCOPY);
            ::GdiFlush();
            std::memcpy(pixels_.data(), bits, pixels_.size() * 4);
        }
    }

    // Pixels within a screen rectangle whose colour is near the given one.
    int count_near(const RECT& screen_rect, COLORREF colour, int tolerance = 40) const {
        int found = 0;
        // Loops only over the overlap of the requested rectangle and the captured area, converting
        // screen coordinates to indices into the shot.
        for (int y = std::max(screen_rect.top, area_.top); y < std::min(screen_rect.bottom, area_.bottom); ++y)
            for (int x = std::max(screen_rect.left, area_.left); x < std::min(screen_rect.right, area_.right); ++x) {
                const DWORD p = pixels_[static_cast<size_t>(y - area_.top) * width_ + (x - area_.left)];
                // DIB pixels hold blue in the lowest byte, while a COLORREF holds red there, so
                // channels are split from each separately. With the default tolerance 40, a pixel
                // (230, 20, 20) counts as near RGB(255, 0, 0) because every difference is at most
                // 40.
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (std::abs(r - GetRValue(colour)) <= tolerance && std::abs(g - GetGValue(colour)) <= tolerance &&
                    std::abs(b - GetBValue(colour)) <= tolerance)
                    ++found;
            }
        return found;
    }

    // Relative to the rectangle's corner.
    DWORD at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

private:
    // The captured rectangle in screen coordinates; count_near needs it to map screen points into
    // pixels_.
    RECT area_;
    int width_, height_;
    std::vector<DWORD> pixels_;
};

// A RECT is laid out as two POINTs, so MapWindowPoints with a count of 2 converts both corners
// from client to screen coordinates.
RECT screen_rect(HWND window, RECT client) {
    ::MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

// The whole window, frame included, in screen coordinates.
RECT window_rect(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

// An opaque square of one colour that is easy to find among the screen's pixels.
std::unique_ptr<Gdiplus::Bitmap> solid_bitmap(int size, Gdiplus::Color colour) {
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(size, size, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(bitmap.get());
    graphics.Clear(colour);
    return bitmap;
}

// Waits for the screen to show what is asked for: painting under X is asynchronous.
bool screen_shows(const std::function<bool()>& check) {
    // Polls the check while pumping messages and gives up after 5 s, returning false.
    return pump_messages_until(check, 5s);
}

// LVM_GETITEMRECT reads which part to measure from left and returns the part in the list's client
// coordinates, which are then mapped to the screen.
RECT icon_rect(const ListView& list, int row) {
    RECT r{};
    r.left = LVIR_ICON;
    ::SendMessageW(list.handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    return screen_rect(list.handle(), r);
}

RECT label_rect(const ListView& list, int row) {
    RECT r{};
    r.left = LVIR_LABEL;
    ::SendMessageW(list.handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    return screen_rect(list.handle(), r);
}

class ListViewOnScreen : public ::testing::Test {
protected:
    // Adds two columns: Name, 200 wide, and Size, 100 wide and right-aligned. The third field is
    // the header image (-1 for none here); the Sorted column below, added with 0, shows image 0 in
    // its header.
    ListViewOnScreen() {
        form.show();
        list.add_column({L"Name", 200});
        list.add_column({L"Size", 100, -1, ColumnAlignment::right});
    }
    Form form{L"[Zelk] Display test", SIZE{420, 320}};
    ListView list{form, RECT{10, 10, 410, 310}};
};

TEST_F(ListViewOnScreen, RowColoursAndIconsAreDrawn) {
    auto& icons = list.image_list(ImageListKind::small);
    icons.configure(16);
    const auto blue = solid_bitmap(16, Gdiplus::Color(255, 0, 0, 255));
    const int blue_icon = icons.add(*blue);
    // The long run of M's gives each label enough text pixels to count. Row 1 has the blue icon
    // and red text, row 2 magenta text, and row 0 black text and no image.
    list.insert_row(0, {L"MMMMMMMMMM plain", -1, RGB(0, 0, 0), {L"1 KB"}});
    list.insert_row(1, {L"MMMMMMMMMM new", blue_icon, RGB(255, 0, 0), {L"2 KB"}});
    list.insert_row(2, {L"MMMMMMMMMM changed", -1, RGB(255, 70, 255), {L"3 KB"}});

    EXPECT_TRUE(screen_shows([&] {
        const ScreenShot shot(window_rect(form.handle()));
        // A 16 by 16 icon has 256 pixels, so more than 100 near blue means the icon was drawn, and
        // more than 10 near the text colour means the label was coloured.
        return shot.count_near(icon_rect(list, 1), RGB(0, 0, 255), 10) > 100 &&
               shot.count_near(label_rect(list, 1), RGB(255, 0, 0)) > 10 &&
               shot.count_near(label_rect(list, 2), RGB(255, 70, 255)) > 10;
    }));
    // Taken once the coloured rows have appeared, so the checks on row 0 run on a painted list.
    const ScreenShot shot(window_rect(form.handle()));
    EXPECT_EQ(shot.count_near(label_rect(list, 0), RGB(255, 0, 0)), 0) << "an uncoloured row stays black";
    EXPECT_EQ(shot.count_near(icon_rect(list, 0), RGB(0, 0, 255), 10), 0) << "a row without image shows none";
}

TEST_F(ListViewOnScreen, ColumnHeaderShowsItsImage) {
    auto& icons = list.image_list(ImageListKind::small);
    icons.configure(16);
    const auto green = solid_bitmap(16, Gdiplus::Color(255, 0, 200, 0));
    icons.add(*green);
    list.insert_row(0, {L"row", -1, RGB(0, 0, 0), {L"1 KB"}});
    const auto header = reinterpret_cast<HWND>(::SendMessageW(list.handle(), LVM_GETHEADER, 0, 0));
    RECT size_header{};
    ::SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&size_header));
    const RECT on_screen = screen_rect(header, size_header);
    // The fixed wait lets the header paint, so the zero count below is measured on drawn pixels.
    pump_messages_until([] { return false; }, 300ms);
    EXPECT_EQ(ScreenShot(on_screen).count_near(on_screen, RGB(0, 200, 0), 10), 0);
    list.set_column_header_image(1, 0);
    EXPECT_TRUE(screen_shows(
        [&] { return ScreenShot(on_screen).count_near(on_screen, RGB(0, 200, 0), 10) > 100; }));
    // -1 removes the header image again.
    list.set_column_header_image(1, -1);
    EXPECT_TRUE(screen_shows(
        [&] { return ScreenShot(on_screen).count_near(on_screen, RGB(0, 200, 0), 10) == 0; }));

    list.add_column({L"Sorted", 100, 0});
    RECT sorted_header{};
    ::SendMessageW(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&sorted_header));
    const RECT sorted_on_screen = screen_rect(header, sorted_header);
    EXPECT_TRUE(screen_shows(
        [&] { return ScreenShot(sorted_on_screen).count_near(sorted_on_screen, RGB(0, 200, 0), 10) > 100; }));
}

// The rows' images are drawn by the list, not the control: the same pixels as the
// control's own drawing (asked for with WM_PRINTCLIENT), with edges half transparent,
// selected rows, and the list with and without the focus, in each layout.
TEST_F(ListViewOnScreen, RowImagesLookAsTheControlDrawsThem) {
    // Fills an ellipse with a diagonal gradient whose alpha changes across it, so the edges and
    // parts of the inside are half transparent and must be blended like the control blends them.
    const auto gradient = [](int size, Gdiplus::Color from, Gdiplus::Color to) {
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(size, size, PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(bitmap.get());
        Gdiplus::LinearGradientBrush brush(Gdiplus::Point(0, 0), Gdiplus::Point(size, size), from, to);
        graphics.FillEllipse(&brush, 0, 0, size, size);
        return bitmap;
    };
    struct Case {
        ListViewMode mode;
        ImageListKind kind;
        unsigned size;
        bool focused;
    };
    const Case cases[] = {
        {ListViewMode::details, ImageListKind::small, 16, false}, {ListViewMode::details, ImageListKind::small, 16, true},
        {ListViewMode::list, ImageListKind::small, 16, false},    {ListViewMode::list, ImageListKind::small, 16, true},
        {ListViewMode::large_icon, ImageListKind::large, 48, false},
        {ListViewMode::large_icon, ImageListKind::large, 48, true},
    };
    for (const Case& c : cases) {
        // The trace value mode * 2 + focused tells which case failed.
        SCOPED_TRACE(static_cast<int>(c.mode) * 2 + (c.focused ? 1 : 0));
        // Each case rebuilds the rows inside one update and gives the image list a fresh size, so
        // images from the previous case do not carry over.
        list.begin_update();
        list.remove_all_rows();
        auto& icons = list.image_list(c.kind);
        icons.configure(c.size);
        const int size = static_cast<int>(c.size);
        // The red image runs from fully transparent to opaque, and the blue from opaque down to
        // alpha 40. Together they cover the full range of blending.
        const int red = icons.add(*gradient(size, Gdiplus::Color(0, 255, 0, 0), Gdiplus::Color(255, 200, 0, 0)));
        const int blue = icons.add(*gradient(size, Gdiplus::Color(255, 0, 0, 255), Gdiplus::Color(40, 0, 255, 255)));
        list.set_view(c.mode);
        // Enough for several columns in the list layout and several lines of icons.
        for (int row = 0; row < 40; ++row)
            list.insert_row(row, {L"row " + std::to_wstring(row), row == 5 ? -1 : row % 2 ? blue : red, RGB(0, 0, 0),
                                  {L"1 KB"}});
        // Two neighbouring rows and one far row are selected, with the focus on row 3, so both
        // drawing of selections and the focus mark are compared.
        list.set_selected(2, true);
        list.set_selected(3, true);
        list.set_selected(25, true);
        list.set_focused(3);
        list.end_update();
        ::SetForegroundWindow(form.handle());
        ::SetFocus(c.focused ? list.handle() : form.handle());
        ::InvalidateRect(list.handle(), nullptr, TRUE);
        ::UpdateWindow(list.handle());
        // There is no condition to wait for, so painting gets a fixed 200 ms.
        pump_messages_until([] { return false; }, 200ms);

        RECT client{};
        ::GetClientRect(list.handle(), &client);
        // What the screen shows of the list's client area. It is compared below with the control's
        // own drawing into memory.
        const ScreenShot painted(screen_rect(list.handle(), client));
        // The control's own drawing of the same rows, images included, over its background.
        WindowDc screen(nullptr);
        UniqueDc memory(::CreateCompatibleDC(screen.get()));
        BITMAPINFO info{};
        // The client rectangle starts at (0, 0), so right and bottom are its width and height.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB};
        void* bits = nullptr;
        UniqueBitmap section(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        // The memory bitmap is first filled with the list's background colour, so the
        // WM_PRINTCLIENT drawing sits on the same base as the screen.
        const auto background = static_cast<COLORREF>(::SendMessageW(list.handle(), LVM_GETBKCOLOR, 0, 0));
        {
            SelectObjectScope select(memory.get(), section.get());
            UniqueBrush brush(::CreateSolidBrush(background));
            ::FillRect(memory.get(), &client, brush.get());
            ::SendMessageW(list.handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory.get()), PRF_CLIENT);
            ::GdiFlush();
        }
        const auto* drawn = static_cast<const DWORD*>(bits);
        for (int row = 0; row < list.row_count(); ++row) {
            RECT icon{};
            icon.left = LVIR_ICON;
            ::SendMessageW(list.handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&icon));
            int differing = 0;
            int coloured = 0;
            // Every pixel of the row's icon rectangle, clipped to the client area, must match the
            // control's drawing. The top byte is masked off by the XOR.
            for (int y = std::max(0L, icon.top); y < std::min(client.bottom, icon.bottom); ++y)
                for (int x = std::max(0L, icon.left); x < std::min(client.right, icon.right); ++x) {
                    const DWORD pixel = painted.at(x, y);
                    differing += ((pixel ^ drawn[static_cast<size_t>(y) * client.right + x]) & 0xFFFFFF) != 0;
                    // The background COLORREF is built again with red and blue swapped to get the
                    // DIB pixel layout. For example RGB(10, 20, 30), which is 0x001E140A, becomes
                    // 0x000A141E.
                    coloured += (pixel & 0xFFFFFF) != (RGB(GetBValue(background), GetGValue(background),
                                                           GetRValue(background)) & 0xFFFFFF);
                }
            EXPECT_EQ(differing, 0) << "row " << row;
            // Only rows with an image, not selected and fully inside the client area must be
            // mostly coloured: more than a quarter of the cell. That is above 64 pixels for 16 and
            // above 576 for 48.
            if (row != 5 && !list.is_selected(row) && icon.bottom <= client.bottom && icon.right <= client.right)
                EXPECT_GT(coloured, size * size / 4) << "row " << row;
        }
    }
}

// A 32-pixel picture in a 48-pixel list is centred unscaled: a blue square with a
// transparent border of 8 pixels.
TEST_F(ListViewOnScreen, LargeIconsShowFittedBitmaps) {
    auto& icons = list.image_list(ImageListKind::large);
    icons.configure(48);
    const auto blue = solid_bitmap(32, Gdiplus::Color(255, 0, 0, 255));
    list.insert_row(0, {L"picture", icons.add(*blue), RGB(0, 0, 0), {}});
    // set_view reports the layout it applied: asking for tile gives large_icon.
    ASSERT_EQ(list.set_view(ListViewMode::tile), ListViewMode::large_icon);
    EXPECT_TRUE(screen_shows([&] {
        const ScreenShot shot(window_rect(form.handle()));
        const int blue_pixels = shot.count_near(icon_rect(list, 0), RGB(0, 0, 255), 10);
        // A 32 by 32 square has 1024 pixels; 64 either way allows for blended edges.
        return blue_pixels >= 32 * 32 - 64 && blue_pixels <= 32 * 32 + 64;
    }));
}

TEST(TooltipOnScreen, WarningTooltipAppearsBelowItsControlAndGoesAway) {
    Form form(L"[Zelk] Tooltip test", SIZE{300, 200});
    Button control(form, L"Anchor", RECT{20, 20, 120, 50});
    form.show();
    pump_messages_until([] { return false; }, 200ms);
    show_tooltip({L"Copy", L"No files selected.", TooltipIcon::warning, control.handle(),
                  TooltipPlacement::below_control, {}, 1500});
    HWND tip = nullptr;
    ASSERT_TRUE(pump_messages_until(
        [&] {
            // Takes the first tooltip window found, which is the one just shown.
            tip = ::FindWindowW(TOOLTIPS_CLASSW, nullptr);
            return tip && ::IsWindowVisible(tip);
        },
        5s));
    // The button's client area is 100 by 30 (from its RECT), so this is the strip just below it on
    // screen. The tooltip must start within 4 pixels of its bottom-left corner.
    const RECT below = screen_rect(control.handle(), RECT{0, 0, 100, 30});
    const RECT tip_rect = window_rect(tip);
    EXPECT_NEAR(tip_rect.top, below.bottom, 4);
    EXPECT_NEAR(tip_rect.left, below.left, 4);
    EXPECT_GT(tip_rect.right - tip_rect.left, 50);
    EXPECT_TRUE(screen_shows([&] {
        const ScreenShot shot(tip_rect);
        // The tooltip's background and its dark text both show.
        return shot.count_near(tip_rect, ::GetSysColor(COLOR_INFOBK), 8) > 100 &&
               shot.count_near(tip_rect, ::GetSysColor(COLOR_INFOTEXT), 60) > 10;
    }));
    // The tooltip then hides by itself without any input.
    EXPECT_TRUE(pump_messages_until([&] { return !::IsWindowVisible(tip); }, 10s));
}

// A real mouse click whose handler throws reaches the GUI report; the next click
// still works.
TEST(ClickOnScreen, ThrowingClickHandlerIsReportedAndTheLoopGoesOn) {
    // Collects the failure reports raised while it lives, checked at the end.
    testing::GuiReportRecorder reports;
    Form form(L"[Zelk] Click test", SIZE{300, 200});
    Button button(form, L"Throw", RECT{20, 20, 160, 60});
    int clicks = 0;
    button.on_click = [&] {
        if (++clicks == 1)
            throw std::runtime_error("click handler failure");
    };
    form.show();
    ::SetForegroundWindow(form.handle());
    // Gives the form time to appear and come to the front before input is sent to the screen.
    pump_messages_until([] { return false; }, 300ms);
    // The button is 140 by 40, so this is its whole area on screen and the click lands at its
    // centre.
    const RECT target = screen_rect(button.handle(), RECT{0, 0, 140, 40});
    const auto click = [&] {
        const int x = (target.left + target.right) / 2, y = (target.top + target.bottom) / 2;
        ::SetCursorPos(x, y);
        INPUT input[2]{};
        input[0].type = input[1].type = INPUT_MOUSE;
        input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        ::SendInput(2, input, sizeof(INPUT));
    };
    click();
    ASSERT_TRUE(pump_messages_until([&] { return clicks == 1; }, 5s));
    click();
    EXPECT_TRUE(pump_messages_until([&] { return clicks == 2; }, 5s));
    // Exactly one report, carrying the exception's text; the second click ran without one.
    EXPECT_EQ(reports.texts(), std::vector<std::string>{"click handler failure"});
}

// The system's choice box shows each button and the check box; the answer is the
// button pressed and the box's state. Pressed here by another thread, as a user would.
TEST(ChoiceBoxOnScreen, AnswersTheButtonPressedAndTheCheckBox) {
    // Unattended runs never show the system's boxes: this one is attended.
    ::_putenv("ZELK_UNATTENDED=0");
    Form form(L"[Zelk] Owner", SIZE{300, 200});
    form.show();
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    // Polls every 50 ms for the box's window and clicks the check box before the Second button, so
    // the check is set before the button ends the box.
    std::thread presser([&] {
        while (!stop) {
            if (HWND box = ::FindWindowW(nullptr, L"[Zelk] Choose")) {
                struct Buttons {
                    HWND check = nullptr;
                    HWND second = nullptr;
                } buttons;
                ::EnumChildWindows(
                    box,
                    [](HWND child, LPARAM data) -> BOOL {
                        auto& b = *reinterpret_cast<Buttons*>(data);
                        wchar_t text[64]{};
                        ::GetWindowTextW(child, text, 64);
                        if (std::wstring(text) == L"For all")
                            b.check = child;
                        if (std::wstring(text) == L"Second")
                            b.second = child;
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&buttons));
                if (buttons.check && buttons.second) {
                    // Set only when both controls were found and pressed.
                    found = 1;
                    ::SendMessageW(buttons.check, BM_CLICK, 0, 0);
                    ::SendMessageW(buttons.second, BM_CLICK, 0, 0);
                    return;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    const ChoiceBoxAnswer answer =
        ask_choice(form.handle(), L"Choose", L"Which one?", {L"First", L"Second", L"Third"}, L"For all");
    // Stops the polling even if the box never appeared, and joins before the results are read.
    stop = true;
    presser.join();
    ::_putenv("ZELK_UNATTENDED=1");
    EXPECT_EQ(found.load(), 1);
    // Buttons are counted from 0, so 1 is "Second".
    EXPECT_EQ(answer.button, 1);
    EXPECT_TRUE(answer.checked);
}

} // namespace
} // namespace zelk::ui
