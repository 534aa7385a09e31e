/*
 * Registers the common control classes the toolkit's windows use, and throws the last system error
 * if registration fails.
 */
#include "toolkit/application.h"

#include <windows.h>
#include <commctrl.h>

#include "core/system_error.h"

namespace zelk::ui {

void enable_visual_styles() {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                               ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_USEREX_CLASSES};
    if (!::InitCommonControlsEx(&init))
        throw_last_error();
}

} // namespace zelk::ui
