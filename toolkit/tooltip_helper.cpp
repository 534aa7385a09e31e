/*
 * Thin presets over show_tooltip: each pair of overloads fixes the icon, placement and duration,
 * and the Window overloads forward the control's handle to the HWND ones.
 */
#include "toolkit/tooltip_helper.h"

#include "toolkit/tooltip.h"
#include "toolkit/window.h"

namespace zelk::ui {

void ToolTipHelper::show_warning_tooltip(const std::wstring& message, HWND control) {
    // The message becomes the title, with a single space as the text.
    show_tooltip({message, L" ", TooltipIcon::warning, control, TooltipPlacement::at_control, {}, 3000});
}

void ToolTipHelper::show_warning_tooltip(const std::wstring& message, const Window& control) {
    show_warning_tooltip(message, control.handle());
}

void ToolTipHelper::show_warning_tooltip_at_bottom(const std::wstring& title, const std::wstring& text,
                                                   HWND control) {
    show_tooltip({title, text, TooltipIcon::warning, control, TooltipPlacement::below_control, {}, 4000});
}

void ToolTipHelper::show_warning_tooltip_at_bottom(const std::wstring& title, const std::wstring& text,
                                                   const Window& control) {
    show_warning_tooltip_at_bottom(title, text, control.handle());
}

void ToolTipHelper::show_info_tooltip_at_top(const std::wstring& title, const std::wstring& text, HWND control) {
    // tooltip_position handles top_of_control as it does at_control, at the client area's top-left
    // corner.
    show_tooltip({title, text, TooltipIcon::information, control, TooltipPlacement::top_of_control, {}, 2000});
}

void ToolTipHelper::show_info_tooltip_at_top(const std::wstring& title, const std::wstring& text,
                                             const Window& control) {
    show_info_tooltip_at_top(title, text, control.handle());
}

} // namespace zelk::ui
