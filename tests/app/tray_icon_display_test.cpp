// The tray icon needs a notification area, which Wine has only on a display.
#include "app/main_form.h"

#include <gtest/gtest.h>

#include "tests/app/started_window.h"

namespace zelk {
namespace {

TEST(MainFormOnScreen, TheTrayIconHidesAMinimisedWindowAndBringsItBack) {
    testing::StartedWindow started(L"zelk.exe show_tray_icon=true hide_when_minimized=true", SW_SHOWNORMAL);
    MainForm& form = started.form;
    form.show_in_start_state();
    ASSERT_TRUE(form.has_tray_icon()) << "no notification area";
    ::ShowWindow(form.handle(), SW_MINIMIZE);
    EXPECT_FALSE(form.is_visible()) << "hidden while minimised";
    ::SendMessageW(form.handle(), MainForm::tray_message, 0, WM_LBUTTONUP);
    EXPECT_TRUE(form.is_visible());
    EXPECT_FALSE(::IsIconic(form.handle()));
    form.close();
    EXPECT_FALSE(form.has_tray_icon());
    // The quit its close posted would end the next test's message loop at once.
    MSG quit{};
    EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

} // namespace
} // namespace zelk
