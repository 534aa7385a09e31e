/*
 * Tests the toolkit's notices: tooltip helpers, a real tooltip window, and message boxes. Tooltips
 * and boxes go through replaceable handlers, so most tests install a recording handler, call the
 * public helpers, then compare the captured requests. Each test restores the previous handler
 * afterwards. One test shows a real tooltip and pumps messages until it is hidden.
 */
#include "toolkit/message_box.h"
#include "toolkit/tooltip.h"
#include "toolkit/tooltip_helper.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <vector>

#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/message_loop.h"
#include "toolkit/window.h"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

using Popup = testing::TestHost;

// Swaps in a tooltip handler for its lifetime: it records each request in shown and puts the
// previous handler back on destruction.
class RecordedTooltips {
public:
    RecordedTooltips() {
        // The lambda captures this, so requests land in this object's shown vector only.
        previous_ = set_tooltip_handler([this](const TooltipRequest& r) { shown.push_back(r); });
    }
    ~RecordedTooltips() { set_tooltip_handler(previous_); }
    std::vector<TooltipRequest> shown;

private:
    TooltipHandler previous_;
};

TEST(ToolTipHelper, EachNoticeHasItsIconPlaceAndDuration) {
    Popup control(50, 60, 200, 100);
    RecordedTooltips tooltips;
    ToolTipHelper::show_warning_tooltip(L"Browse to directory", control);
    ToolTipHelper::show_warning_tooltip_at_bottom(L"Copy", L"No files selected.", control);
    ToolTipHelper::show_info_tooltip_at_top(L"Load settings", L"c:\\a.zlks", control);
    struct Expected {
        const wchar_t* title;
        const wchar_t* text;
        TooltipIcon icon;
        unsigned duration;
        POINT at;
    };
    // The control is at (50, 60) with size 200x100. The bottom placement lands at y = 60 + 100 =
    // 160, while the default and top placements anchor at the control's corner (50, 60). A
    // title-only warning carries the text " ".
    const Expected expected[] = {
        {L"Browse to directory", L" ", TooltipIcon::warning, 3000, {50, 60}},
        {L"Copy", L"No files selected.", TooltipIcon::warning, 4000, {50, 160}},
        {L"Load settings", L"c:\\a.zlks", TooltipIcon::information, 2000, {50, 60}},
    };
    ASSERT_EQ(tooltips.shown.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].title);
        const auto& r = tooltips.shown[i];
        EXPECT_EQ(r.title, expected[i].title);
        EXPECT_EQ(r.text, expected[i].text);
        EXPECT_EQ(r.icon, expected[i].icon);
        EXPECT_EQ(r.duration_ms, expected[i].duration);
        EXPECT_EQ(r.control, control.handle());
        // tooltip_position derives the anchor from the request alone, so placement is checked
        // without a real tooltip window.
        const POINT at = tooltip_position(r);
        EXPECT_EQ(at.x, expected[i].at.x);
        EXPECT_EQ(at.y, expected[i].at.y);
    }
}

// Returns the first visible window on the calling thread whose class is the common-controls
// tooltip class, or null if there is none.
HWND visible_tooltip_of_this_thread() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t name[64]{};
            ::GetClassNameW(window, name, 64);
            if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && ::IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(out) = window;
                // Returning FALSE stops the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST(Tooltip, RealTooltipShowsAndHidesAfterItsDuration) {
    Popup control(50, 60, 200, 100);
    // A 100 ms duration keeps the test short. The 5 s limit below only bounds the wait.
    show_tooltip({L"Title", L"Text", TooltipIcon::warning, control.handle(), TooltipPlacement::below_control, {},
                  100});
    EXPECT_NE(visible_tooltip_of_this_thread(), nullptr);
    EXPECT_TRUE(pump_messages_until([] { return visible_tooltip_of_this_thread() == nullptr; }, 5s));
}

TEST(MessageBoxes, CaptionButtonsAndAnswerGoThroughTheReplaceableBox) {
    std::vector<MessageBoxRequest> shown;
    BoxAnswer answer = BoxAnswer::yes;
    const auto previous = set_message_box_handler([&](const MessageBoxRequest& r) {
        shown.push_back(r);
        // OK-only boxes answer ok. Yes/no boxes answer whatever answer holds at that moment, so
        // the test can flip it between calls.
        return r.buttons == BoxButtons::ok ? BoxAnswer::ok : answer;
    });
    EXPECT_TRUE(ask_yes_no(nullptr, L"Load settings", L"Continue?"));
    answer = BoxAnswer::no;
    EXPECT_FALSE(ask_yes_no(nullptr, L"Load settings", L"Continue?"));
    show_message_box(nullptr, L"Create", L"Invalid file name.", BoxIcon::error);
    // Restored before the assertions, so a failing ASSERT cannot leave the recording handler
    // installed.
    set_message_box_handler(previous);

    ASSERT_EQ(shown.size(), 3u);
    // Every caption gets the "[Zelk] " prefix.
    EXPECT_EQ(shown[0].caption, L"[Zelk] Load settings");
    EXPECT_EQ(shown[0].text, L"Continue?");
    EXPECT_EQ(shown[0].buttons, BoxButtons::yes_no);
    EXPECT_EQ(shown[2].caption, L"[Zelk] Create");
    EXPECT_EQ(shown[2].buttons, BoxButtons::ok);
    EXPECT_EQ(shown[2].icon, BoxIcon::error);
}

// The test runner sets ZELK_UNATTENDED=1: no box may wait for a click.
TEST(MessageBoxes, UnattendedRunAnswersNoWithoutShowingABox) {
    EXPECT_FALSE(ask_yes_no(nullptr, L"Delete", L"Delete everything?"));
}

} // namespace
} // namespace zelk::ui
