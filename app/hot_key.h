#pragma once

// Lives on the UI thread.

#include <windows.h>

namespace zelk {

// A global hot key (the Windows key with a letter) registered for a window, which
// receives WM_HOTKEY with `id`; released when this goes.
class GlobalHotKey {
public:
    GlobalHotKey(HWND window, int id, wchar_t letter);
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    // False when the system refused it (another program holds the key).
    bool is_registered() const noexcept { return registered_; }

private:
    HWND window_;
    int id_;
    bool registered_ = false;
};

} // namespace zelk
