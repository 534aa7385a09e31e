#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <string>

namespace zelk {

// The program's icon in the notification area, removed when this goes. Clicks
// arrive at the window as `callback_message` with the mouse message in lParam.
class TrayIcon {
public:
    TrayIcon(HWND window, UINT callback_message, const std::wstring& tip);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // False when the shell refused the icon (no notification area).
    bool is_added() const noexcept { return added_; }

private:
    HWND window_;
    bool added_ = false;
};

} // namespace zelk
