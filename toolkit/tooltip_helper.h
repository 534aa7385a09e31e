#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <string>

namespace zelk::ui {

class Window;

// The program's three kinds of short notices, shown through show_tooltip.
class ToolTipHelper {
public:
    // A warning icon with the message as title (and a blank text) at the control,
    // for 3000 ms.
    static void show_warning_tooltip(const std::wstring& message, HWND control);
    static void show_warning_tooltip(const std::wstring& message, const Window& control);

    // A warning icon, title and text at the control's left edge just below it, for 4000 ms.
    static void show_warning_tooltip_at_bottom(const std::wstring& title, const std::wstring& text, HWND control);
    static void show_warning_tooltip_at_bottom(const std::wstring& title, const std::wstring& text,
                                               const Window& control);

    // An information icon, title and text at the control's top-left corner, for 2000 ms.
    static void show_info_tooltip_at_top(const std::wstring& title, const std::wstring& text, HWND control);
    static void show_info_tooltip_at_top(const std::wstring& title, const std::wstring& text,
                                         const Window& control);
};

} // namespace zelk::ui
