/*
 * Creates an auto check box as a child of a toolkit window. The system toggles the box on a real
 * click, and the parent reflects BN_CLICKED to on_command, which raises on_changed. set_checked
 * changes the state without any event.
 */
#include "toolkit/check_box.h"

#include <atomic>

namespace zelk::ui {

namespace {
// Check box IDs start at 2000, apart from the button IDs, which start at 1000.
std::atomic<int> next_id{2000};
} // namespace

CheckBox::CheckBox(const Window& parent, const std::wstring& text, const RECT& bounds, bool checked) {
    create_window(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, bounds, parent.handle(),
                  static_cast<UINT_PTR>(next_id++));
    ::SendMessageW(handle(), WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    set_checked(checked);
}

CheckBox::~CheckBox() { destroy(); }

bool CheckBox::checked() const { return ::SendMessageW(handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CheckBox::set_checked(bool on) {
    ::SendMessageW(handle(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CheckBox::perform_click() {
    // Toggled here by hand, because only a real click makes a BS_AUTOCHECKBOX toggle itself.
    set_checked(!checked());
    if (on_changed) {
        const auto handler = on_changed;
        handler();
    }
}

void CheckBox::on_command(WORD code) {
    // BS_AUTOCHECKBOX has already toggled itself.
    if (code == BN_CLICKED && on_changed) {
        const auto handler = on_changed;
        handler();
    }
}

} // namespace zelk::ui
