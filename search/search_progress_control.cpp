/*
 * Draws the pending-work animation of a running search. update feeds reported and processed paths
 * into two counted multisets, and paint draws one row of dots for each, capped at what fits across
 * the width, while a timer advances a phase that lights every eighth dot. expand and shrink switch
 * the height between expanded_height and zero, start or stop the timer, and tell the parent
 * through on_height_changed.
 */
#include "search/search_progress_control.h"

#include <algorithm>

#include "toolkit/unique_handle.h"

namespace zelk {

namespace {
constexpr int dot_size = 6;
constexpr int dot_step = 9;
constexpr int margin = 6;
constexpr unsigned phases = 8;
} // namespace

// Counts per path text, so a path added twice needs two removes before it leaves; total is the sum
// of all counts.
void SearchProgressControl::Pending::add(const AbsolutePath& path) {
    ++counts[path.get_path()];
    ++total;
}

void SearchProgressControl::Pending::remove(const AbsolutePath& path) {
    const auto found = counts.find(path.get_path());
    // A path never added, or already removed as often as it was added, is ignored and does not
    // lower total.
    if (found == counts.end())
        return;
    --total;
    if (--found->second == 0)
        counts.erase(found);
}

void SearchProgressControl::Pending::clear() {
    counts.clear();
    total = 0;
}

SearchProgressControl::SearchProgressControl(const ui::Window& parent, const RECT& bounds,
                                             std::unique_ptr<ui::ITimer> timer)
    : timer_(std::move(timer)), x_(bounds.left), y_(bounds.top), width_(bounds.right - bounds.left) {
    // Created with zero height, since top and bottom are both y_, matching the collapsed state
    // until expand.
    create_window(0, ui::plain_window_class(), L"", WS_CHILD | WS_VISIBLE, RECT{x_, y_, x_ + width_, y_},
                  parent.handle());
    timer_->set_interval(animation_interval_ms);
    // The phase wraps at 8 (0, 1, …, 7, 0); no erase is requested because paint fills the whole
    // client itself.
    timer_->on_tick = [this] {
        phase_ = (phase_ + 1) % phases;
        ::InvalidateRect(handle(), nullptr, FALSE);
    };
}

SearchProgressControl::~SearchProgressControl() {
    // The tick is stopped and unhooked before the window goes, so no tick invalidates a destroyed
    // handle.
    timer_->stop();
    timer_->on_tick = nullptr;
    destroy();
}

void SearchProgressControl::expand() {
    expanded_ = true;
    timer_->start();
    resize_to_state();
}

void SearchProgressControl::shrink() {
    expanded_ = false;
    timer_->stop();
    directories_.clear();
    files_.clear();
    phase_ = 0;
    resize_to_state();
}

void SearchProgressControl::update(const std::vector<AbsolutePath>& new_directories,
                                   const std::vector<AbsolutePath>& new_files,
                                   const std::vector<AbsolutePath>& processed_directories,
                                   const std::vector<AbsolutePath>& processed_files) {
    // Additions run before removals, so a path reported as new and as processed in the same record
    // leaves no dot.
    for (const auto& path : new_directories)
        directories_.add(path);
    for (const auto& path : new_files)
        files_.add(path);
    for (const auto& path : processed_directories)
        directories_.remove(path);
    for (const auto& path : processed_files)
        files_.remove(path);
    // Records come up to twenty times a second: only a change of the dots drawn repaints.
    const std::pair shown{dots(directories_.total), dots(files_.total)};
    if (shown != shown_)
        ::InvalidateRect(handle(), nullptr, FALSE);
}

// A client 200 pixels wide fits (200 - 12) / 9 = 20 dots, so a count of 35 draws 20; a width too
// narrow for any dot still gives one.
int SearchProgressControl::dots(std::size_t count) const {
    RECT client{};
    ::GetClientRect(handle(), &client);
    const int per_row = std::max(1, static_cast<int>((client.right - 2 * margin) / dot_step));
    return static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(per_row)));
}

void SearchProgressControl::set_position(int x, int y, int width) {
    x_ = x;
    y_ = y;
    width_ = width;
    ::SetWindowPos(handle(), nullptr, x_, y_, width_, height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void SearchProgressControl::resize_to_state() {
    ::SetWindowPos(handle(), nullptr, x_, y_, width_, height(), SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(handle(), nullptr, TRUE);
    if (on_height_changed) {
        // Calls a copy, so the handler may reassign on_height_changed while it runs.
        const auto handler = on_height_changed;
        handler();
    }
}

std::optional<LRESULT> SearchProgressControl::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ERASEBKGND:
        // Nonzero tells the system the background is handled; paint fills the whole client itself.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = ::BeginPaint(handle(), &ps);
        paint(dc);
        ::EndPaint(handle(), &ps);
        return 0;
    }
    default:
        return std::nullopt;
    }
}

void SearchProgressControl::paint(HDC dc) {
    RECT client{};
    ::GetClientRect(handle(), &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    // Directories on the first line, files on the second; a wave runs along each.
    const auto draw_row = [&](int shown, int top, COLORREF bright, COLORREF dim) {
        const ui::UniqueBrush lit_brush(::CreateSolidBrush(bright));
        const ui::UniqueBrush dim_brush(::CreateSolidBrush(dim));
        for (int i = 0; i < shown; ++i) {
            // A dot is lit when its index equals the phase modulo 8: at phase 3, dots 3, 11 and 19
            // are lit.
            const bool lit = (static_cast<unsigned>(i) + phases - phase_) % phases == 0;
            const RECT dot{margin + i * dot_step, top, margin + i * dot_step + dot_size, top + dot_size};
            ::FillRect(dc, &dot, (lit ? lit_brush : dim_brush).get());
        }
    };
    shown_ = {dots(directories_.total), dots(files_.total)};
    // Rows sit at y 12 and y 30, each 6 pixels tall, inside the 50-pixel expanded height; shown_
    // above lets update compare against what is on screen.
    draw_row(shown_.first, margin + 6, RGB(255, 200, 40), RGB(200, 140, 0));
    draw_row(shown_.second, margin + 6 + 2 * dot_step, RGB(90, 160, 255), RGB(30, 90, 200));
}

} // namespace zelk
