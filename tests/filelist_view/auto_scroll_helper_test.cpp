/*
 * Tests AutoScrollHelper, which scrolls a list view one line at a time while a point stays near
 * the edges of its client area. A ManualClock supplies the time and a FakeListView logs every
 * scroll message. Each test sets a point, advances the clock, calls scroll() and counts the
 * messages that were added. The cases pin down four things: the 15-pixel zone geometry, the
 * one-second wait after entering a zone, the speed-up the longer the point stays, and the restart
 * after leaving a zone or pausing. delay_elapsed's strict comparison is checked as well.
 */
#include "filelist_view/auto_scroll_helper.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "toolkit/clock.h"
#include "tests/support/fake_list_view.h"

namespace zelk {
namespace {

using Message = ui::FakeListView::ScrollMessage;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Each expected message pairs a scroll bar with a line-scroll code, as FakeListView logs it.
constexpr Message up{ui::ScrollBar::vertical, SB_LINEUP};
constexpr Message down{ui::ScrollBar::vertical, SB_LINEDOWN};
constexpr Message left{ui::ScrollBar::horizontal, SB_LINELEFT};
constexpr Message right{ui::ScrollBar::horizontal, SB_LINERIGHT};

class AutoScrollHelperTest : public ::testing::Test {
protected:
    // Calls scroll(point) at each time (ms from the start) and gives the lines scrolled
    // by each call.
    std::map<std::uint64_t, std::size_t> drag(const std::vector<std::pair<std::uint64_t, POINT>>& calls) {
        std::map<std::uint64_t, std::size_t> lines;
        for (const auto& [time, point] : calls) {
            // Times are offsets from start. Advancing by the difference from the clock's current
            // offset needs ascending times, or the unsigned subtraction would wrap.
            clock.advance(time - (clock.now_ms() - start));
            const std::size_t before = list.scroll_log.size();
            helper.scroll(point);
            // scroll_log grows over the whole drag, so only the messages this call added are
            // counted.
            lines[time] = list.scroll_log.size() - before;
        }
        return lines;
    }

    // Calls every 50 ms at one point, from `from` to `to` inclusive.
    static std::vector<std::pair<std::uint64_t, POINT>> every_50_ms(std::uint64_t from, std::uint64_t to,
                                                                      POINT point) {
        std::vector<std::pair<std::uint64_t, POINT>> calls;
        for (std::uint64_t time = from; time <= to; time += 50)
            calls.push_back({time, point});
        return calls;
    }

    // Sums the lines scrolled by calls at times from `from` to `to`, both ends included.
    static std::size_t total(const std::map<std::uint64_t, std::size_t>& lines, std::uint64_t from,
                             std::uint64_t to) {
        std::size_t sum = 0;
        for (const auto& [time, count] : lines)
            if (time >= from && time <= to)
                sum += count;
        return sum;
    }

    static constexpr std::uint64_t start = 1'000'000;
    ui::ManualClock clock{start};
    ui::FakeListView list;
    // The helper reads the fixture's clock, so advancing `clock` decides when it scrolls.
    AutoScrollHelper helper{list, clock};
};

TEST_F(AutoScrollHelperTest, ZonesAreFifteenPixelsInsideTheClientArea) {
    struct Case {
        const char* name;
        SIZE client;
        POINT point;
        std::vector<Message> expected;
    };
    // On a 100-pixel side, a coordinate scrolls when it is under 15 from either edge: 14 scrolls
    // but 15 does not, and 86 scrolls but 85 does not. At 16 pixels, 7 is both under 15 and over
    // 16 minus 15, so both directions scroll at once. At 15 pixels, neither direction scrolls.
    const Case cases[] = {
        {"top edge in", {100, 100}, {50, 14}, {up}},
        {"top edge out", {100, 100}, {50, 15}, {}},
        {"bottom edge in", {100, 100}, {50, 86}, {down}},
        {"bottom edge out", {100, 100}, {50, 85}, {}},
        {"left edge in", {100, 100}, {14, 50}, {left}},
        {"left edge out", {100, 100}, {15, 50}, {}},
        {"right edge in", {100, 100}, {86, 50}, {right}},
        {"right edge out", {100, 100}, {85, 50}, {}},
        {"corner", {100, 100}, {3, 97}, {down, left}},
        {"middle", {100, 100}, {50, 50}, {}},
        // The client size, not the outer one: a list 300 high outside with a
        // 280-pixel client area (border, horizontal scroll bar) scrolls down at 270.
        {"bottom of a shorter client area", {200, 280}, {50, 270}, {down}},
        {"15 high: no vertical scrolling", {100, 15}, {50, 7}, {}},
        {"16 high: top and bottom at once", {100, 16}, {50, 7}, {up, down}},
        {"15 wide: no horizontal scrolling", {15, 100}, {7, 50}, {}},
        {"16 wide: left and right at once", {16, 100}, {7, 50}, {left, right}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.client_size = c.client;
        list.scroll_log.clear();
        // A new helper for each case, so time spent in an earlier case's zone does not count.
        AutoScrollHelper fresh(list, clock);
        fresh.scroll(c.point);
        // The first call only enters the zone. After 1100 ms the one-second wait has passed, so
        // the second call scrolls one line per active zone.
        clock.advance(1100);
        fresh.scroll(c.point);
        EXPECT_THAT(list.scroll_log, ElementsAreArray(c.expected));
    }
}

TEST_F(AutoScrollHelperTest, CallsEvery50MsSpeedUpWithTheTimeInTheZone) {
    const auto lines = drag(every_50_ms(0, 9000, POINT{200, 5}));
    struct Checkpoint {
        std::uint64_t time;
        std::size_t lines;
    };
    // One line at most every 250 ms after 1 s, every 100 ms after 3 s, two per call
    // after 5 s, thirty per call after 8 s.
    const Checkpoint checkpoints[] = {
        {0, 0},    {1000, 0}, {1050, 1}, {1100, 0}, {1300, 0}, {1350, 1}, {2850, 1}, {3000, 0},
        {3050, 1}, {3100, 0}, {3150, 0}, {3200, 1}, {5000, 1}, {5050, 2}, {8000, 2}, {8050, 30},
        {9000, 30},
    };
    // At 1000 ms nothing scrolls yet because delays must be strictly exceeded, so 1050 is the
    // first call that passes. At 50 ms calls, "more than 250 ms" means a line every 300 ms, and
    // "more than 100 ms" means one every 150 ms.
    for (const Checkpoint& c : checkpoints) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(lines.at(c.time), c.lines);
    }
    struct Window {
        std::uint64_t from, to;
        std::size_t lines;
    };
    // The sums follow from the call spacing. 1050 to 2850 in steps of 300 gives 7 lines, and 3050
    // to 5000 in steps of 150 gives 14. 60 calls at 2 lines give 120, and 20 calls at 30 give 600.
    const Window windows[] = {
        {0, 1000, 0},      // waiting
        {1050, 3000, 7},   // 1050, 1350, ..., 2850
        {3050, 5000, 14},  // 3050, 3200, ..., 5000
        {5050, 8000, 120}, // 60 calls
        {8050, 9000, 600}, // 20 calls
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(std::to_string(w.from) + "-" + std::to_string(w.to));
        EXPECT_EQ(total(lines, w.from, w.to), w.lines);
    }
    // Every message of this drag is expected to be a line up.
    for (std::size_t i = 0; i < list.scroll_log.size(); ++i)
        ASSERT_EQ(list.scroll_log[i], up) << i;
}

TEST_F(AutoScrollHelperTest, LeavingTheZoneForOneCallStartsTheCountAgain) {
    auto calls = every_50_ms(0, 2000, POINT{200, 5});
    // One call at y = 80 leaves the top zone, so re-entering at 2100 has to wait out the full
    // second again.
    calls.push_back({2050, POINT{200, 80}});
    for (const auto& call : every_50_ms(2100, 3300, POINT{200, 5}))
        calls.push_back(call);
    const auto lines = drag(calls);
    // Before leaving, lines come at 1050, 1350, 1650 and 1950; 2000 is too soon after 1950.
    EXPECT_EQ(total(lines, 1050, 2000), 4u);
    // 3100 is exactly 1000 ms after re-entry, which is not enough. 3150 is the first call strictly
    // past it.
    EXPECT_EQ(total(lines, 2050, 3100), 0u);
    EXPECT_EQ(lines.at(3150), 1u);
}

TEST_F(AutoScrollHelperTest, APauseOfMoreThanOneAndAHalfSecondsStartsTheStayOver) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, POINT>> before_pause;
        std::uint64_t after_pause;
    };
    const POINT top{200, 5};
    // After scrolling, the last line was at 1050, so the call comes 1501 ms later, just over the
    // 1.5 s pause. Before any scrolling, the pause is counted from entry at 0.
    const Case cases[] = {
        // Counted from the last line scrolled...
        {"after scrolling", every_50_ms(0, 1050, top), 1050 + 1501},
        // ...or from the entry while nothing was scrolled yet.
        {"before scrolling", {{0, top}}, 1501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.scroll_log.clear();
        // The fixture's clock is reset in place, so the helper built next measures time from start
        // again.
        clock = ui::ManualClock(start);
        AutoScrollHelper fresh(list, clock);
        for (const auto& [time, point] : c.before_pause) {
            clock.advance(time - (clock.now_ms() - start));
            fresh.scroll(point);
        }
        const std::size_t before = list.scroll_log.size();
        // The call after the pause does not scroll, nor any within 1000 ms of it.
        for (std::uint64_t time = c.after_pause; time <= c.after_pause + 1000; time += 50) {
            clock.advance(time - (clock.now_ms() - start));
            fresh.scroll(top);
        }
        // The pause restarted the stay, which again needs more than a second, so nothing scrolled
        // within 1000 ms of the call after it.
        EXPECT_EQ(list.scroll_log.size(), before);
        // 50 ms more exceeds the second, and exactly one line follows.
        clock.advance(50);
        fresh.scroll(top);
        EXPECT_EQ(list.scroll_log.size(), before + 1);
    }
}

TEST(DelayElapsed, IsStrictlyMoreThanTheDelay) {
    // With the first argument as the current time, the result is true only when it exceeds the
    // second by more than the delay. 1250 minus 1000 is exactly 250, which is not enough; 1251 is.
    // A current time before the start gives false rather than a wrapped difference.
    EXPECT_FALSE(delay_elapsed(1250, 1000, 250));
    EXPECT_TRUE(delay_elapsed(1251, 1000, 250));
    EXPECT_FALSE(delay_elapsed(900, 1000, 250));
}

} // namespace
} // namespace zelk
