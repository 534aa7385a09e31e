/*
 * Sends each request either to the handler installed with set_tooltip_handler or, when none is
 * installed, to one tracking tooltip window per thread. show hides the previous tip and registers
 * a single tool for the request's control. It then sets the title and icon, places the tip at
 * tooltip_position and starts hide_timer_. That timer's tick calls hide, which stops the timer,
 * deactivates the tip and removes the tool.
 */
#include "toolkit/tooltip.h"

#include <commctrl.h>

#include <memory>
#include <utility>

#include "core/contract.h"
#include "core/replaceable_handler.h"
#include "toolkit/timer.h"
#include "toolkit/window.h"

namespace zelk::ui {

namespace {

ReplaceableHandler<TooltipHandler> installed_handler;

// One tracking tooltip per UI thread, reused by every request on it.
class TooltipWindow final : public Window {
public:
    TooltipWindow() {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&init);
        create_window(WS_EX_TOPMOST, TOOLTIPS_CLASSW, L"", WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, RECT{},
                      nullptr);
        ::SendMessageW(handle(), TTM_SETMAXTIPWIDTH, 0, 400);
        hide_timer_.on_tick = [this] { hide(); };
    }
    ~TooltipWindow() override { destroy(); }

    void show(const TooltipRequest& request) {
        hide();
        // text_ is a member because the tool's lpszText points into it for as long as the tool
        // exists; an empty text becomes a single space.
        text_ = request.text.empty() ? std::wstring(L" ") : request.text;
        tool_ = make_tool(request.control);
        tool_.lpszText = text_.data();
        ::SendMessageW(handle(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool_));
        has_tool_ = true;
        ::SendMessageW(handle(), TTM_SETTITLEW, icon_code(request.icon),
                       reinterpret_cast<LPARAM>(request.title.c_str()));
        // TTF_TRACK with TTF_ABSOLUTE puts the tip exactly at this screen point rather than near
        // the mouse.
        const POINT at = tooltip_position(request);
        ::SendMessageW(handle(), TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
        ::SendMessageW(handle(), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool_));
        // A duration of 0 becomes 1 ms, since set_interval refuses 0, so the tip goes at the first
        // tick.
        hide_timer_.set_interval(request.duration_ms ? request.duration_ms : 1);
        hide_timer_.start();
    }

    void hide() {
        hide_timer_.stop();
        if (!has_tool_ || !handle())
            return;
        ::SendMessageW(handle(), TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool_));
        ::SendMessageW(handle(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool_));
        has_tool_ = false;
    }

private:
    TTTOOLINFOW make_tool(HWND control) const {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        tool.hwnd = control;
        tool.uId = 1;
        return tool;
    }

    static WPARAM icon_code(TooltipIcon icon) {
        switch (icon) {
        case TooltipIcon::information: return TTI_INFO;
        case TooltipIcon::warning: return TTI_WARNING;
        case TooltipIcon::none: break;
        }
        return TTI_NONE;
    }

    Timer hide_timer_;
    std::wstring text_;
    TTTOOLINFOW tool_{};
    bool has_tool_ = false;
};

void show_in_window(const TooltipRequest& request) {
    thread_local std::unique_ptr<TooltipWindow> window;
    // A window whose handle has been destroyed is replaced by a fresh one.
    if (!window || !window->handle())
        window = std::make_unique<TooltipWindow>();
    window->show(request);
}

} // namespace

TooltipHandler set_tooltip_handler(TooltipHandler handler) {
    return installed_handler.replace(std::move(handler));
}

POINT tooltip_position(const TooltipRequest& request) {
    POINT at{};
    RECT client{};
    // Without a control the client rectangle stays zero and no conversion happens, so the offset
    // is itself the screen point. With a 200x24 client, below_control and offset (10, 0), the
    // client point is (10, 24).
    if (request.control)
        ::GetClientRect(request.control, &client);
    if (request.placement == TooltipPlacement::below_control)
        at.y = client.bottom;
    at.x += request.offset.x;
    at.y += request.offset.y;
    if (request.control)
        ::ClientToScreen(request.control, &at);
    return at;
}

void show_tooltip(const TooltipRequest& request) {
    // An empty handler falls back to this thread's tooltip window.
    const TooltipHandler handler = installed_handler.get();
    if (handler)
        handler(request);
    else
        show_in_window(request);
}

} // namespace zelk::ui
