#include "filelist_view/auto_scroll_helper.h"

#include "toolkit/clock.h"

namespace zelk {

// The first test keeps the unsigned subtraction from wrapping: with now = 1000 and since = 1200
// the result is false instead of a huge difference.
bool delay_elapsed(std::uint64_t now, std::uint64_t since, std::uint64_t milliseconds) {
    return now > since && now - since > milliseconds;
}

// Each edge gets its own Scroller with its own timing, so staying near a corner scrolls both axes
// independently.
AutoScrollHelper::AutoScrollHelper(ui::IListView& control, const ui::IClock& clock)
    : control_(control),
      scrollers_{
          Scroller(control, clock, ui::ScrollBar::vertical, SB_LINEUP,
                   [](POINT p, const RECT& client) { return p.y < client.top + zone; }),
          Scroller(control, clock, ui::ScrollBar::vertical, SB_LINEDOWN,
                   [](POINT p, const RECT& client) { return p.y > client.bottom - zone; }),
          Scroller(control, clock, ui::ScrollBar::horizontal, SB_LINELEFT,
                   [](POINT p, const RECT& client) { return p.x < client.left + zone; }),
          Scroller(control, clock, ui::ScrollBar::horizontal, SB_LINERIGHT,
                   [](POINT p, const RECT& client) { return p.x > client.right - zone; }),
      } {}

void AutoScrollHelper::scroll(POINT point) {
    const RECT client = control_.client_rect();
    // A client area no deeper than one zone is not scrolled on that axis, since its two zones
    // would cover all of it and the pointer would be in both at once.
    if (client.bottom - client.top > zone) {
        scrollers_[0].scroll(point, client);
        scrollers_[1].scroll(point, client);
    }
    if (client.right - client.left > zone) {
        scrollers_[2].scroll(point, client);
        scrollers_[3].scroll(point, client);
    }
}

AutoScrollHelper::Scroller::Scroller(ui::IListView& control, const ui::IClock& clock, ui::ScrollBar bar,
                                     int request, InZone in_zone)
    : control_(control), clock_(clock), bar_(bar), request_(request), in_zone_(std::move(in_zone)) {}

void AutoScrollHelper::Scroller::scroll(POINT point, const RECT& client) {
    // Leaving resets both flags, so coming back counts as a new entry and starts the slow pace
    // again.
    if (!in_zone_(point, client)) {
        inside_ = false;
        scrolled_ = false;
        return;
    }
    const std::uint64_t now = clock_.now_ms();
    if (!inside_) {
        // Entering never scrolls.
        inside_ = true;
        scrolled_ = false;
        entered_time_ = now;
        return;
    }
    // The calls paused (the drag left, or the feedback stopped): the stay starts over
    // rather than resuming a fast pace.
    if (delay_elapsed(now, scrolled_ ? last_scroll_time_ : entered_time_, 1500)) {
        scrolled_ = false;
        entered_time_ = now;
        return;
    }
    // The stay sets the pace. Under 1000 ms nothing moves; up to 3000 ms at most one line every
    // 250 ms; up to 5000 ms one line every 100 ms; up to 8000 ms two lines per call; beyond that
    // 30 lines per call. For example, a stay of 4000 ms with the last scroll 120 ms ago scrolls
    // one line.
    const std::uint64_t stay = now - entered_time_;
    if (stay > 8000) {
        for (int line = 0; line < 30; ++line)
            do_scroll();
    } else if (stay > 5000) {
        do_scroll();
        do_scroll();
    } else if (stay > 3000) {
        // When nothing has scrolled since the entry or restart, the first line goes at once
        // instead of waiting for the interval.
        if (!scrolled_ || delay_elapsed(now, last_scroll_time_, 100))
            do_scroll();
    } else if (stay > 1000) {
        if (!scrolled_ || delay_elapsed(now, last_scroll_time_, 250))
            do_scroll();
    }
}

void AutoScrollHelper::Scroller::do_scroll() {
    control_.send_scroll(bar_, request_);
    scrolled_ = true;
    // The time is read after the message is sent, so the next interval counts from when this
    // scroll was done.
    last_scroll_time_ = clock_.now_ms();
}

} // namespace zelk
