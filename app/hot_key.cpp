#include "app/hot_key.h"

#include <cwctype>

namespace zelk {

GlobalHotKey::GlobalHotKey(HWND window, int id, wchar_t letter) : window_(window), id_(id) {
    // Virtual-key codes of letters are their upper-case ASCII codes.
    const auto key = static_cast<UINT>(std::towupper(letter));
    if (key >= 'A' && key <= 'Z')
        registered_ = ::RegisterHotKey(window, id, MOD_WIN, key) != FALSE;
}

GlobalHotKey::~GlobalHotKey() {
    if (registered_)
        ::UnregisterHotKey(window_, id_);
}

} // namespace zelk
