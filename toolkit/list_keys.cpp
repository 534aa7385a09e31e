/*
 * Subclasses a list window so that Enter and Ctrl+Tab reach the list instead of dialog navigation.
 * The IListView is kept as the subclass reference data.
 */
#include "toolkit/list_keys.h"

#include <commctrl.h>

#include "toolkit/list_view.h"

namespace zelk::ui {
namespace {

constexpr UINT_PTR list_keys_subclass = 0x4B455953; // "KEYS"

bool control_held() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }

LRESULT CALLBACK list_keys_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                DWORD_PTR data) noexcept {
    auto& list = *reinterpret_cast<IListView*>(data);
    switch (message) {
    case WM_GETDLGCODE: {
        // The control's own dialog code is kept and DLGC_WANTMESSAGE is only added to it, so every
        // other key is handled as before.
        const LRESULT code = ::DefSubclassProc(window, message, wparam, lparam);
        const auto* key = reinterpret_cast<const MSG*>(lparam);
        if (key && key->message == WM_KEYDOWN &&
            (key->wParam == VK_RETURN || (key->wParam == VK_TAB && control_held())))
            return code | DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (wparam == VK_RETURN) {
            // The control would also raise its item activation for Enter.
            if (list.on_key_down)
                list.on_key_down(VK_RETURN);
            // Returning without DefSubclassProc keeps the control from acting on Enter itself.
            return 0;
        }
        break;
    // WM_NCDESTROY is the window's last message, so the subclass is removed here and the message
    // is still passed on.
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(window, &list_keys_proc, list_keys_subclass);
        break;
    default: break;
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
}

} // namespace

void route_list_keys(HWND window, IListView& list) {
    ::SetWindowSubclass(window, &list_keys_proc, list_keys_subclass, reinterpret_cast<DWORD_PTR>(&list));
}

} // namespace zelk::ui
