/*
 * Lets files be dropped onto tab headers. A hit test maps a screen point to the directory of the
 * tab under it, and a FileDropHelper is built around that test with a reply made for each drop.
 * The reply's title depends on whether the drop copies or moves. Questions are owned by the tab
 * control's window, and failures are posted through the control's poster.
 */
#include "filelist_view/tab_header_drops.h"

#include <algorithm>

#include "core/ui_strings.h"
#include "filelist_view/file_list_helper.h"
#include "filelist_view/operation_reply.h"
#include "tabs/tab_manager.h"
#include "toolkit/tab_control.h"

namespace zelk {

std::optional<AbsolutePath> tab_header_directory(const TabManager& tabs, const ui::TabControl& control,
                                                 POINT screen_point) {
    POINT client = screen_point;
    ::ScreenToClient(control.handle(), &client);
    // Only indices that both the manager and the control know are tested, so a header with no
    // matching page is never asked for a directory.
    const int count = std::min(tabs.count(), control.count());
    for (int index = 0; index < count; ++index) {
        const RECT header = control.tab_rect(index);
        if (::PtInRect(&header, client))
            return tabs.page(index).list().get_current_directory();
    }
    return std::nullopt;
}

std::unique_ptr<FileDropHelper> tab_header_drop_helper(TabManager& tabs, const ui::TabControl& control,
                                                       FileDropServices services, const UIStrings& strings) {
    auto reply_for = [&tabs, &control, &strings](std::uint8_t effect) {
        // Failures come back through the control's own queue, dropped once it is gone.
        return operation_reply(
            effect == transfer_copy ? strings.copy() : strings.move(),
            [&tabs](const std::wstring& title, const std::wstring& text) { tabs.show_warning_tooltip(title, text); },
            strings, [&control] { return control.handle(); },
            [poster = control.poster()](std::function<void()> call) { poster.post(std::move(call)); });
    };
    return std::make_unique<FileDropHelper>(
        std::move(services),
        [&tabs, &control](POINT screen_point) { return tab_header_directory(tabs, control, screen_point); }, nullptr,
        std::move(reply_for));
}

} // namespace zelk
