/*
 * Drives forms, tab controls, panels, visual styles and the message loop on real windows and
 * checks their results. A modal test schedules its actions with form.post before show_modal,
 * because show_modal runs its own loop and returns only once a dialog result is set. Tests whose
 * keys might never arrive also start a Timer that ends the dialog with DialogResult::no after 5 s.
 * TestHost windows stand as owners and parents.
 */
#include "toolkit/application.h"
#include "toolkit/button.h"
#include "toolkit/form.h"
#include "toolkit/panel.h"
#include "toolkit/win32_list_view.h"
#include "toolkit/tab_control.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <stdexcept>

#include "tests/support/contract_recorder.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/message_loop.h"
#include "toolkit/timer.h"

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;

// A dialog with OK (default) and Cancel buttons.
struct Dialog {
    // OK sets DialogResult::ok and is the default button for Enter. Cancel has no handler of its
    // own, so an Escape result comes from the form.
    explicit Dialog(HWND owner = nullptr)
        : form(L"[Zelk] Test", SIZE{300, 120}, owner), ok(form, L"OK", RECT{10, 80, 90, 105}),
          cancel(form, L"Cancel", RECT{100, 80, 180, 105}) {
        ok.on_click = [this] { form.set_dialog_result(DialogResult::ok); };
        form.set_default_button(&ok);
    }
    Form form;
    Button ok;
    Button cancel;
};

// Runs the dialog, which clicks OK at once; whether `window` was disabled meanwhile.
struct ModalRun {
    DialogResult result;
    bool window_disabled;
};
ModalRun run_clicking_ok(Dialog& dialog, HWND window) {
    bool disabled = false;
    // The posted lambda runs inside the modal loop, after show_modal has started, so it sees the
    // window's state while the dialog is up.
    dialog.form.post([&] {
        disabled = !::IsWindowEnabled(window);
        dialog.ok.perform_click();
    });
    const DialogResult result = dialog.form.show_modal();
    return {result, disabled};
}

void post_key(HWND target, WPARAM key) {
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// After show_modal returns, the owner is enabled again and the form is hidden, but its window
// handle remains.
TEST(Form, ModalRunReturnsTheResultAndReenablesItsOwner) {
    testing::TestHost owner(0, 0, 100, 100);
    Dialog dialog(owner.handle());
    const ModalRun run = run_clicking_ok(dialog, owner.handle());
    EXPECT_EQ(run.result, DialogResult::ok);
    EXPECT_TRUE(run.window_disabled);
    EXPECT_TRUE(::IsWindowEnabled(owner.handle()));
    EXPECT_FALSE(dialog.form.is_visible());
    EXPECT_NE(dialog.form.handle(), nullptr) << "a modal form is hidden, not destroyed";
}

// A control as the owner (a list asking for a name) stands for its whole window: the
// window's menu and tabs must not run while the dialog does.
TEST(Form, AModalRunOwnedByAControlDisablesTheControlsWindow) {
    testing::TestHost window(0, 0, 200, 200);
    Button control(window, L"list", RECT{10, 10, 100, 40});
    Dialog dialog(control.handle());
    // The window checked is the control's top-level window, not the control itself.
    const ModalRun run = run_clicking_ok(dialog, window.handle());
    EXPECT_EQ(run.result, DialogResult::ok);
    EXPECT_TRUE(run.window_disabled);
    EXPECT_TRUE(::IsWindowEnabled(window.handle()));
    EXPECT_TRUE(::IsWindowEnabled(control.handle()));
}

// The window spans x 200 to 800 and y 150 to 550, so its centre is (500, 350). The dialog's centre
// must lie within 2 pixels of it.
TEST(Form, AModalRunShowsOverTheMiddleOfItsOwnersWindow) {
    testing::TestHost window(200, 150, 600, 400);
    Button control(window, L"list", RECT{10, 10, 100, 40});
    Dialog dialog(control.handle());
    RECT shown{};
    dialog.form.post([&] {
        ::GetWindowRect(dialog.form.handle(), &shown);
        dialog.ok.perform_click();
    });
    dialog.form.show_modal();
    EXPECT_NEAR((shown.left + shown.right) / 2, 200 + 600 / 2, 2);
    EXPECT_NEAR((shown.top + shown.bottom) / 2, 150 + 400 / 2, 2);
}

TEST(Form, DialogKeysClickTheDefaultButtonOrCancel) {
    struct Case {
        const char* name;
        WPARAM key;
        DialogResult expected;
    };
    // Enter gives ok through the default button even though the key goes to Cancel; Escape gives
    // cancel.
    const Case cases[] = {{"Enter", VK_RETURN, DialogResult::ok}, {"Escape", VK_ESCAPE, DialogResult::cancel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog dialog;
        dialog.form.post([&] { post_key(dialog.cancel.handle(), c.key); });
        // A key that went nowhere must not hang the test: it ends with "no".
        Timer give_up;
        // The interval is in milliseconds: 5000 is 5 s.
        give_up.set_interval(5000);
        give_up.on_tick = [&] { dialog.form.set_dialog_result(DialogResult::no); };
        give_up.start();
        EXPECT_EQ(dialog.form.show_modal(), c.expected);
    }
}

TEST(Form, EnterClicksADefaultButtonInsideAPanel) {
    Form form(L"[Zelk] Panel dialog", SIZE{300, 120});
    // The buttons sit inside a panel, so Enter has to reach the form's default button through a
    // child that is not a button.
    Panel panel(form, RECT{0, 0, 300, 120});
    Button ok(panel, L"OK", RECT{10, 80, 90, 105});
    Button other(panel, L"Other", RECT{100, 80, 180, 105});
    ok.on_click = [&] { form.set_dialog_result(DialogResult::ok); };
    form.set_default_button(&ok);
    form.post([&] {
        ::SetFocus(panel.handle());
        post_key(panel.handle(), VK_RETURN);
    });
    Timer give_up;
    give_up.set_interval(5000);
    give_up.on_tick = [&] { form.set_dialog_result(DialogResult::no); };
    give_up.start();
    EXPECT_EQ(form.show_modal(), DialogResult::ok);
}

TEST(Form, TabMovesTheFocusToTheNextControl) {
    Dialog dialog;
    dialog.form.show();
    ::SetFocus(dialog.ok.handle());
    ASSERT_EQ(::GetFocus(), dialog.ok.handle());
    // Cancel was created right after OK, so Tab moves the focus from OK to Cancel.
    post_key(dialog.ok.handle(), VK_TAB);
    EXPECT_TRUE(pump_messages_until([&] { return ::GetFocus() == dialog.cancel.handle(); }, 5s));
}

TEST(Form, ClickHandlerExceptionIsReportedAndTheDialogGoesOn) {
    testing::GuiReportRecorder reports;
    Dialog dialog;
    int clicks = 0;
    // The first click throws and is reported; the second sets ok and ends the run. Each posted
    // BM_CLICK makes one click.
    dialog.ok.on_click = [&] {
        if (++clicks == 1)
            throw std::runtime_error("click failure");
        dialog.form.set_dialog_result(DialogResult::ok);
    };
    dialog.form.post([&] { ::SendMessageW(dialog.ok.handle(), BM_CLICK, 0, 0); });
    dialog.form.post([&] { ::SendMessageW(dialog.ok.handle(), BM_CLICK, 0, 0); });
    EXPECT_EQ(dialog.form.show_modal(), DialogResult::ok);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(reports.texts(), std::vector<std::string>{"click failure"});
}

TEST(Form, ClosingCanBeRefusedAndAModelessFormIsDestroyedWhenClosed) {
    Form form(L"[Zelk] Modeless", SIZE{200, 100});
    int closed = 0;
    bool allow = false;
    // on_closing returning false refuses the close, so the form stays visible and on_closed does
    // not fire.
    form.on_closing = [&] { return allow; };
    form.on_closed = [&] { ++closed; };
    form.show();
    form.close();
    EXPECT_TRUE(form.is_visible());
    EXPECT_EQ(closed, 0);
    allow = true;
    form.close();
    // Once allowed, a modeless form is destroyed rather than hidden, so its handle becomes null.
    EXPECT_EQ(form.handle(), nullptr);
    EXPECT_EQ(closed, 1);
}

TEST(Form, MainFormEndsTheLoopWhenClosed) {
    Form main(L"[Zelk] Main", SIZE{200, 100});
    main.post([&] { main.close(); });
    // run_main_form returns 0 once the main form closes.
    EXPECT_EQ(run_main_form(main), 0);
}

TEST(TabControl, TabsKeepTheirTextsAndTheSelectionFollowsRemoval) {
    testing::TestHost host(0, 0, 400, 300);
    TabControl tabs(host, RECT{0, 0, 400, 300});
    int changes = 0;
    tabs.on_selection_changed = [&] { ++changes; };
    EXPECT_EQ(tabs.add_tab(L"c:\\"), 0);
    EXPECT_EQ(tabs.add_tab(L"c:\\windows"), 1);
    // insert_tab returns its index and shifts "c:\windows" from 1 to 2.
    EXPECT_EQ(tabs.insert_tab(1, L"c:\\users"), 1);
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tab_text(2), L"c:\\windows");
    tabs.set_tab_text(2, L"windows");
    EXPECT_EQ(tabs.tab_text(2), L"windows");

    const int before = changes;
    tabs.select(2);
    EXPECT_EQ(tabs.selected(), 2);
    EXPECT_EQ(changes, before + 1);
    tabs.select(2);
    EXPECT_EQ(changes, before + 1) << "selecting the selected tab changes nothing";

    // Removing the selected last tab moves the selection to index 1, and this counts as one more
    // change.
    tabs.remove_tab(2);
    EXPECT_EQ(tabs.selected(), 1);
    EXPECT_EQ(tabs.tab_text(1), L"c:\\users");
    EXPECT_EQ(changes, before + 2);

    // The page area lies below the tabs and within the control's 400-pixel width.
    const RECT pages = tabs.display_rect();
    EXPECT_GT(pages.top, tabs.tab_rect(0).top);
    EXPECT_LE(pages.right, 400);
    EXPECT_GT(pages.bottom, pages.top);
}

TEST(Panel, HoldsControlsAndPassesTheirNotificationsOn) {
    testing::TestHost host(0, 0, 400, 300);
    Panel page(host, RECT{0, 0, 200, 100});
    SIZE size{};
    page.on_resize = [&](SIZE s) { size = s; };
    // set_bounds reports the new size through on_resize.
    page.set_bounds(RECT{0, 0, 300, 200});
    EXPECT_EQ(size.cx, 300);
    EXPECT_EQ(size.cy, 200);
    ListView list(page, RECT{0, 0, 300, 200});
    list.insert_row(0, ListRow{L"a"});
    int changes = 0;
    // The list's parent is the panel, so the selection notification must pass through it to reach
    // the list's handler.
    list.on_selection_changed = [&] { ++changes; };
    list.set_selected(0, true);
    EXPECT_EQ(changes, 1);
}

TEST(Application, VisualStylesRegisterTheControlClasses) {
    ASSERT_NO_THROW(enable_visual_styles());
    WNDCLASSEXW info{sizeof info};
    // After enable_visual_styles, the list view and tab control classes are registered.
    EXPECT_TRUE(::GetClassInfoExW(nullptr, WC_LISTVIEWW, &info));
    EXPECT_TRUE(::GetClassInfoExW(nullptr, WC_TABCONTROLW, &info));
}

TEST(MessageLoop, PumpingStopsAtQuitAndLeavesItForTheOuterLoop) {
    ::PostQuitMessage(7);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(pump_messages_until([] { return false; }, 30s));
    // A bound well below 30 s tells an early stop from a timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    MSG message{};
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
}

} // namespace
} // namespace zelk::ui
