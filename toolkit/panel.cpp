/*
 * Wraps a plain child window that holds other controls and reports changes of its client size
 * through on_resize.
 */
#include "toolkit/panel.h"

namespace zelk::ui {

Panel::Panel(const Window& parent, const RECT& bounds) {
    // WS_EX_CONTROLPARENT lets dialog navigation reach the controls inside the panel.
    create_window(WS_EX_CONTROLPARENT, plain_window_class(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, bounds,
                  parent.handle());
}

Panel::~Panel() { destroy(); }

void Panel::set_bounds(const RECT& bounds) {
    ::MoveWindow(handle(), bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

void Panel::set_visible(bool visible) { ::ShowWindow(handle(), visible ? SW_SHOW : SW_HIDE); }

std::optional<LRESULT> Panel::on_message(UINT message, WPARAM, LPARAM lparam) {
    if (message == WM_SIZE && on_resize) {
        // A copy, so the handler may reassign on_resize while it runs; returning nullopt keeps the
        // default handling.
        const auto handler = on_resize;
        handler(SIZE{LOWORD(lparam), HIWORD(lparam)});
    }
    return std::nullopt;
}

} // namespace zelk::ui
