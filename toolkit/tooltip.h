#pragma once

// Lives on the UI thread.

#include <windows.h>

#include <functional>
#include <string>

namespace zelk::ui {

enum class TooltipIcon { none, information, warning };

// Where the tooltip's top-left corner goes, relative to the control's client area.
enum class TooltipPlacement {
    at_control,     // the control's top-left corner
    below_control,  // the control's left edge, just below it
    top_of_control, // the control's top-left corner
};

// One plain (not balloon) tooltip: a title with an icon over a text, shown at a
// control and hidden after a time. `offset` moves it within the control (a cell).
struct TooltipRequest {
    std::wstring title;
    std::wstring text;
    TooltipIcon icon = TooltipIcon::none;
    HWND control = nullptr;
    TooltipPlacement placement = TooltipPlacement::at_control;
    POINT offset{};
    unsigned duration_ms = 3000;
};

// Replaces how tooltips are shown (tests record them); returns the previous handler.
// An empty handler restores the real tooltip window.
using TooltipHandler = std::function<void(const TooltipRequest&)>;
TooltipHandler set_tooltip_handler(TooltipHandler handler);

// Shows the tooltip and returns at once; a newer tooltip replaces the shown one.
void show_tooltip(const TooltipRequest& request);

// The screen point where a request puts the tooltip.
POINT tooltip_position(const TooltipRequest& request);

} // namespace zelk::ui
