#pragma once

// Lives on the UI thread of its control: drag-over feedback arrives there.

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>

#include "toolkit/list_view.h"

namespace zelk {

namespace ui {
class IClock;
}

// True when more than `milliseconds` have passed from `since` to `now`.
bool delay_elapsed(std::uint64_t now, std::uint64_t since, std::uint64_t milliseconds);

// Scrolls a list while something is dragged near one of its edges: slowly at first,
// faster the longer the pointer stays there. It acts only when called (from each
// drag-over), one scroll message per line. The zones are measured in the client
// rectangle, so the bottom and right ones never lie on the border or the scroll bars.
class AutoScrollHelper {
public:
    // Zone depth in pixels from each edge of the client area.
    static constexpr int zone = 15;

    // `control` and `clock` must outlive the helper.
    AutoScrollHelper(ui::IListView& control, const ui::IClock& clock);

    // One drag-over position in client coordinates.
    void scroll(POINT point);

    // One edge of the control.
    class Scroller {
    public:
        using InZone = std::function<bool(POINT point, const RECT& client)>;

        Scroller(ui::IListView& control, const ui::IClock& clock, ui::ScrollBar bar, int request, InZone in_zone);
        void scroll(POINT point, const RECT& client);
        void do_scroll();

    private:
        ui::IListView& control_;
        const ui::IClock& clock_;
        ui::ScrollBar bar_;
        int request_;
        InZone in_zone_;
        bool inside_ = false;
        std::uint64_t entered_time_ = 0;
        bool scrolled_ = false;
        std::uint64_t last_scroll_time_ = 0;
    };

private:
    ui::IListView& control_;
    // Top, bottom, left, right.
    std::array<Scroller, 4> scrollers_;
};

} // namespace zelk
