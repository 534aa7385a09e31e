#include "toolkit/form.h"

#include <algorithm>

#include "toolkit/button.h"
#include "toolkit/message_loop.h"

namespace zelk::ui {

namespace {
// The message loop gives the dialog keys to top-level windows carrying this property.
constexpr const wchar_t* dialog_keys_property = L"Zelk.DialogKeys";
} // namespace

Form::Form(const std::wstring& title, SIZE client_size, HWND owner) : owner_(owner) {
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    const DWORD ex_style = WS_EX_CONTROLPARENT;
    RECT bounds{0, 0, client_size.cx, client_size.cy};
    ::AdjustWindowRectEx(&bounds, style, FALSE, ex_style);
    ::OffsetRect(&bounds, 100 - bounds.left, 100 - bounds.top);
    create_window(ex_style, plain_window_class(), title, style, bounds, owner);
    ::SetPropW(handle(), dialog_keys_property, reinterpret_cast<HANDLE>(1));
}

Form::~Form() {
    if (handle())
        ::RemovePropW(handle(), dialog_keys_property);
    destroy();
}

void Form::show() {
    ::ShowWindow(handle(), SW_SHOW);
    ::UpdateWindow(handle());
}

bool Form::is_visible() const { return handle() && ::IsWindowVisible(handle()); }

void Form::set_title(const std::wstring& title) { ::SetWindowTextW(handle(), title.c_str()); }

void Form::set_default_button(Button* button) {
    if (default_button_)
        default_button_->set_default(false);
    default_button_ = button;
    if (button)
        button->set_default(true);
}

void Form::set_cancel_button(Button* button) { cancel_button_ = button; }

DialogResult Form::show_modal() {
    result_ = DialogResult::none;
    modal_ = true;
    modal_ended_ = false;
    // An owning control stands for its window: the whole window waits for the form, so
    // nothing in it (a menu closing the tab) runs under the caller.
    const HWND owner_window = owner_ ? ::GetAncestor(owner_, GA_ROOT) : nullptr;
    const bool owner_was_enabled = owner_window && ::IsWindowEnabled(owner_window);
    // Disabled, it loses the keys before it is deactivated: it gets them back afterwards.
    if (auto* owner_form = dynamic_cast<Form*>(Window::from_handle(owner_window)))
        owner_form->remember_focus();
    if (owner_was_enabled)
        ::EnableWindow(owner_window, FALSE);
    if (owner_window)
        center_on(owner_window);
    show();
    MSG message{};
    // The form may be destroyed while it runs (its owner closed): stop then too.
    const Poster alive = poster();
    while (!modal_ended_ && !alive.is_closed()) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got == -1)
            break;
        dispatch_message(message);
    }
    if (owner_was_enabled)
        ::EnableWindow(owner_window, TRUE);
    if (alive.is_closed())
        return result_ == DialogResult::none ? DialogResult::cancel : result_;
    modal_ = false;
    ::ShowWindow(handle(), SW_HIDE);
    if (owner_window)
        ::SetActiveWindow(owner_window);
    if (result_ == DialogResult::none)
        result_ = DialogResult::cancel;
    return result_;
}

void Form::end_modal() { modal_ended_ = true; }

// Over the middle of the window, kept on its monitor's work area.
void Form::center_on(HWND window) {
    RECT over{}, own{};
    if (!::GetWindowRect(window, &over) || !::GetWindowRect(handle(), &own))
        return;
    const int width = own.right - own.left, height = own.bottom - own.top;
    int x = (over.left + over.right - width) / 2, y = (over.top + over.bottom - height) / 2;
    MONITORINFO monitor{sizeof monitor};
    if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& area = monitor.rcWork;
        x = std::max<int>(area.left, std::min<int>(x, area.right - width));
        y = std::max<int>(area.top, std::min<int>(y, area.bottom - height));
    }
    ::SetWindowPos(handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::remember_focus() {
    if (HWND focus = ::GetFocus(); focus && ::IsChild(handle(), focus))
        last_focus_ = focus;
}

void Form::set_dialog_result(DialogResult result) {
    result_ = result;
    if (modal_ && result != DialogResult::none)
        end_modal();
}

void Form::close() {
    if (handle())
        ::SendMessageW(handle(), WM_CLOSE, 0, 0);
}

std::optional<LRESULT> Form::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case DM_GETDEFID:
        if (default_button_)
            return MAKELRESULT(default_button_->id(), DC_HASDEFID);
        return 0;
    case WM_COMMAND:
        // Enter without a default button and Escape arrive as IDOK and IDCANCEL.
        if (lparam == 0 && LOWORD(wparam) == IDCANCEL) {
            if (cancel_button_)
                cancel_button_->perform_click();
            else if (close_on_escape)
                close(); // a modal run ends with DialogResult::cancel
            return 0;
        }
        // A default button inside a panel is no direct child: the dialog manager
        // sends its id without its handle.
        if (lparam == 0 && (LOWORD(wparam) == IDOK || (default_button_ && LOWORD(wparam) == default_button_->id()))) {
            if (default_button_)
                default_button_->perform_click();
            return 0;
        }
        return std::nullopt;
    case WM_ACTIVATE:
        // As a dialog does: the control that had the keys gets them back when the form
        // is active again (after a dialog, a message box or another program).
        if (LOWORD(wparam) == WA_INACTIVE) {
            remember_focus();
            return std::nullopt;
        }
        if (last_focus_ && ::IsChild(handle(), last_focus_) && ::IsWindowVisible(last_focus_) &&
            ::IsWindowEnabled(last_focus_)) {
            ::SetFocus(last_focus_);
            return 0;
        }
        return std::nullopt;
    case WM_CLOSE:
        if (on_closing && !on_closing())
            return 0;
        if (modal_) {
            end_modal();
        } else {
            destroy();
        }
        if (on_closed) {
            const auto handler = on_closed;
            handler();
        }
        return 0;
    case WM_DESTROY:
        if (quit_on_close)
            ::PostQuitMessage(0);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

int run_main_form(Form& form) {
    form.quit_on_close = true;
    form.show();
    return run_message_loop();
}

} // namespace zelk::ui
