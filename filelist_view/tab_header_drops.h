#pragma once

// Lives on the UI thread.

#include <memory>
#include <optional>

#include "filelist_view/file_drop_helper.h"

namespace zelk {

class TabManager;
class UIStrings;

namespace ui {
class TabControl;
}

// The directory of the tab whose header is under a screen point, or none.
std::optional<AbsolutePath> tab_header_directory(const TabManager& tabs, const ui::TabControl& control,
                                                 POINT screen_point);

// Files dropped on a tab's header go into that tab's directory; elsewhere on the tab
// control nothing can be dropped. Questions are asked over the control, failures shown
// as the tab manager's warnings titled "Copy" or "Move". All must outlive the helper;
// attach it to the control's window.
std::unique_ptr<FileDropHelper> tab_header_drop_helper(TabManager& tabs, const ui::TabControl& control,
                                                       FileDropServices services, const UIStrings& strings);

} // namespace zelk
