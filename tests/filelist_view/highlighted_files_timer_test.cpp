/*
 * Tests HighlightedFilesTimer, which holds file names marked new or changed and calls back once as
 * each highlight ends, driven by a timer handed to it at construction. The fixture injects a
 * ManualTimer so the tests step ticks by hand, and records every name passed to the callback in
 * `ended`. The tests show that names match regardless of case, that the timer runs only while a
 * highlight remains, and that a mark made while stopped lasts three ticks and one made while
 * running lasts four. Erase and clear end highlights without any callback.
 */
#include "filelist_view/highlighted_files_timer.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "toolkit/timer.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HighlightedFilesTimerTest : public ::testing::Test {
protected:
    HighlightedFilesTimerTest() {
        // The raw pointer is taken before the move so the fixture can still tick a timer that the
        // highlights object then owns; it stays valid only while `highlights` lives.
        auto manual = std::make_unique<ui::ManualTimer>();
        timer = manual.get();
        highlights = std::make_unique<HighlightedFilesTimer>(
            [this](const FileName& name) { ended.push_back(name.get_name()); }, std::move(manual));
    }

    // Ticks until a callback comes (at most `limit` ticks); returns the tick number.
    int ticks_until_callback(int limit = 10) {
        const auto before = ended.size();
        for (int n = 1; n <= limit; ++n) {
            timer->tick();
            if (ended.size() != before)
                return n;
        }
        // Zero means no callback came within `limit` ticks, which the tests use to show that
        // nothing more ends.
        return 0;
    }

    ui::ManualTimer* timer = nullptr;
    std::vector<std::wstring> ended;
    std::unique_ptr<HighlightedFilesTimer> highlights;
};

TEST_F(HighlightedFilesTimerTest, HighlightLastsThreeTicksFromStoppedAndFourFromRunning) {
    EXPECT_EQ(timer->interval(), 400u);
    EXPECT_FALSE(timer->enabled());
    highlights->mark_new(FileName(L"a"));
    EXPECT_TRUE(highlights->is_new(FileName(L"A")));
    EXPECT_TRUE(timer->enabled());
    // Marked while running: one tick more.
    highlights->mark_changed(FileName(L"b"));
    // "a" was marked from stopped and ends on the third tick, while "b" was marked once the timer
    // ran and is still pending.
    EXPECT_EQ(ticks_until_callback(), 3);
    EXPECT_THAT(ended, ElementsAre(L"a"));
    EXPECT_FALSE(highlights->is_new(FileName(L"a")));
    // "b" needs one tick more than "a", matching its four-tick count.
    EXPECT_EQ(ticks_until_callback(), 1);
    EXPECT_THAT(ended, ElementsAre(L"a", L"b"));
    // The timer stopped on the tick that ended the last highlight.
    EXPECT_FALSE(timer->enabled());
}

TEST_F(HighlightedFilesTimerTest, MarkingAgainRestartsTheCountAndCallsBackOnce) {
    highlights->mark_changed(FileName(L"x"));
    timer->tick();
    timer->tick();
    // "X" matches the pending "x", so after two ticks its count restarts at four rather than
    // adding a second highlight; the callback still reports "x".
    highlights->mark_changed(FileName(L"X")); // running: 4 again
    EXPECT_EQ(ticks_until_callback(), 4);
    EXPECT_EQ(ticks_until_callback(), 0);
    EXPECT_THAT(ended, ElementsAre(L"x"));
}

TEST_F(HighlightedFilesTimerTest, EraseAndClearEndWithoutCallbackAndStopTheTimer) {
    highlights->mark_new(FileName(L"a"));
    highlights->mark_changed(FileName(L"b"));
    // Erasing "A" drops "a" with no callback, but "b" remains, so the timer keeps running.
    highlights->erase(FileName(L"A"));
    EXPECT_TRUE(timer->enabled());
    highlights->erase(FileName(L"b"));
    EXPECT_FALSE(timer->enabled());

    highlights->mark_new(FileName(L"c")); // restarts, from stopped
    EXPECT_TRUE(timer->enabled());
    highlights->clear();
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(ticks_until_callback(), 0);
    EXPECT_THAT(ended, IsEmpty());
}

TEST_F(HighlightedFilesTimerTest, ChangedNamesEndingOnTheSameTickAreCalledBackFirstInNameOrder) {
    highlights->mark_new(FileName(L"a"));
    highlights->mark_changed(FileName(L"z"));
    highlights->mark_new(FileName(L"B"));
    highlights->mark_changed(FileName(L"m"));
    // Re-marking "a" while running gives it four ticks like the three marked after it, so all end
    // on one tick: changed names come first as m then z, then new names as a then B.
    highlights->mark_new(FileName(L"a")); // all four now end together
    EXPECT_EQ(ticks_until_callback(), 4);
    EXPECT_THAT(ended, ElementsAre(L"m", L"z", L"a", L"B"));
    EXPECT_FALSE(timer->enabled());
}

} // namespace
} // namespace zelk
