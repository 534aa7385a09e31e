/*
 * Creates a push button as a child of a toolkit window, with its own control ID and the default
 * GUI font. The parent reflects BN_CLICKED back through on_command, which raises on_click, the
 * same path perform_click takes.
 */
#include "toolkit/button.h"

#include <atomic>

namespace zelk::ui {

namespace {
// Distinct from IDOK and IDCANCEL, so Enter and Escape reach the form first.
std::atomic<int> next_id{1000};
} // namespace

Button::Button(const Window& parent, const std::wstring& text, const RECT& bounds) : id_(next_id++) {
    create_window(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, bounds, parent.handle(),
                  static_cast<UINT_PTR>(id_));
    ::SendMessageW(handle(), WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

Button::~Button() { destroy(); }

void Button::perform_click() {
    if (on_click) {
        // on_click is copied first, so the handler may reassign on_click while it runs without
        // destroying the function being called.
        const auto handler = on_click;
        handler();
    }
}

void Button::set_default(bool on) {
    ::SendMessageW(handle(), BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void Button::on_command(WORD code) {
    if (code == BN_CLICKED)
        perform_click();
}

} // namespace zelk::ui
