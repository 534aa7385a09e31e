/*
 * Adds a notification-area icon for a window on construction and removes it on destruction, but
 * only if the add succeeded. Both calls identify the icon by the window and the fixed id.
 */
#include "app/tray_icon.h"

#include <shellapi.h>

#include <algorithm>

namespace zelk {

namespace {
constexpr UINT tray_icon_id = 1;
}

TrayIcon::TrayIcon(HWND window, UINT callback_message, const std::wstring& tip) : window_(window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = tray_icon_id;
    data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = callback_message;
    // A shared system icon: nothing to destroy.
    data.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    // Truncates the tip to leave room for the terminating zero, which the zeroed struct already
    // holds.
    const std::size_t length = std::min(tip.size(), std::size(data.szTip) - 1);
    std::copy_n(tip.begin(), length, data.szTip);
    added_ = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

TrayIcon::~TrayIcon() {
    // Nothing to delete when the add failed.
    if (!added_)
        return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = tray_icon_id;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
}

} // namespace zelk
