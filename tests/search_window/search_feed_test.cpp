// The search window's result feed against a scripted engine: what starts a search,
// which columns a search shows, how hits become rows and how rows become paths again.
#include "search/search_feed_model.h"

#include <gtest/gtest.h>

#include "core/argb_image.h"
#include "core/bitmap_helper.h"
#include "core/ui_strings.h"
#include "filelist/locale_format.h"
#include "tests/support/fake_list_view.h"

namespace zelk {
namespace {

// Records the calls and hands out what the test queued.
class ScriptedEngine final : public ISearchEngine {
public:
    void start_search(const std::vector<SearchLocation>& locations, bool recursive, const std::wstring& text,
                      const SearchFilter&) override {
        log.push_back(L"start");
        started_locations = locations.size();
        started_recursive = recursive;
        started_text = text;
    }
    void stop_search() override { log.push_back(L"stop"); }
    void discard_results() override {
        log.push_back(L"discard");
        files.clear();
        progress.clear();
    }
    std::vector<FoundFile> retrieve_files() override { return std::exchange(files, {}); }
    std::vector<SearchProgress> retrieve_search_progress() override { return std::exchange(progress, {}); }

    std::vector<std::wstring> log;
    std::vector<FoundFile> files;
    std::vector<SearchProgress> progress;
    std::size_t started_locations = 0;
    bool started_recursive = false;
    std::wstring started_text;
};

// Records what the feed asks for and hands out the icons the test made.
class RecordedIcons final : public IResultIcons {
public:
    void request(std::vector<ResultIconRequest> r) override {
        for (auto& one : r)
            requests.push_back(std::move(one));
    }
    void prefer(int first, int count) override { preferred = {first, count}; }
    void hold_rows_out_of_view(bool hold) override { held = hold; }
    void clear() override {
        ++cleared;
        requests.clear();
    }
    std::vector<std::pair<int, SharedBitmap>> retrieve() override { return std::exchange(answers, {}); }

    std::vector<ResultIconRequest> requests;
    std::vector<std::pair<int, SharedBitmap>> answers;
    std::pair<int, int> preferred{-1, -1};
    bool held = false;
    int cleared = 0;
};

SharedBitmap solid_icon(std::uint32_t colour) { return SharedBitmap(make_argb_bitmap(ArgbImage(16, 16, colour))); }

FoundFile hit(const std::wstring& text, std::uint64_t size = 0) {
    const AbsolutePath path(text);
    FindFileData data(path.get_file_name());
    data.attributes.value = 0x20;
    data.size = size;
    return FoundFile{path, SharedBitmap(), data, L""};
}

struct FeedFixture : ::testing::Test {
    UIStrings strings;
    ScriptedEngine engine;
    ui::FakeListView list;
    RecordedIcons icons;
    SearchFeedModel feed{engine, list, strings, &icons};

    FeedFixture() {
        // A slow making leaves the growth to the next call: never here, however busy the machine.
        feed.row_time_budget = feed.row_time_budget_after_end = std::chrono::hours(1);
    }

    std::vector<std::wstring> headers() const {
        std::vector<std::wstring> result;
        for (int i = 0; i < list.column_count(); ++i)
            result.push_back(list.column(i).text);
        return result;
    }
    std::optional<SearchField> start(const std::wstring& locations, const std::wstring& filter = L"",
                                     const std::wstring& text = L"", const std::wstring& masks = L"") {
        return feed.start_stop(SearchInput{locations, masks, true, filter, text});
    }
};

TEST_F(FeedFixture, InvalidInputStartsNothingAndNamesTheField) {
    list.insert_row(0, ui::ListRow{L"old", -1, 0, {}});
    EXPECT_EQ(start(L""), SearchField::locations);
    EXPECT_EQ(start(L"c:\\a | "), SearchField::locations);
    EXPECT_EQ(start(L"c:\\a", L"", L"", L"x |"), SearchField::masks);
    EXPECT_EQ(start(L"c:\\a", L"Size >= 10"), SearchField::filter);
    EXPECT_TRUE(engine.log.empty());
    EXPECT_FALSE(feed.search_started());
    EXPECT_EQ(list.row_count(), 1); // the previous results stay
}

TEST_F(FeedFixture, ColumnsFollowTheFilterWordsAndTheTextSample) {
    const struct {
        std::wstring filter;
        std::wstring text;
        std::vector<std::wstring> headers;
    } cases[] = {
        {L"", L"", {L""}},
        {L"Size > 10", L"", {L"", L"Size"}},
        {L"Created > Today", L"", {L"", L"Created"}},
        {L"Attributes = Hidden | Modified < Yesterday", L"needle", {L"", L"Attributes", L"Modified", L"Context"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(start(L"c:\\a", c.filter, c.text), std::nullopt) << c.filter;
        EXPECT_EQ(headers(), c.headers) << c.filter;
        EXPECT_TRUE(feed.on_search_completed());
    }
}

TEST_F(FeedFixture, OneSearchDirectoryGivesRelativePathsAndSelectedFilesComeBackWhole) {
    ASSERT_EQ(start(L"c:\\a", L"Size > 0"), std::nullopt);
    ASSERT_EQ(feed.active_search_directory(), AbsolutePath(L"c:\\a"));
    engine.files = {hit(L"c:\\a\\b\\file.txt", 1234567), hit(L"c:\\elsewhere\\x.txt", 1)};
    feed.on_file_ready();
    ASSERT_EQ(list.row_count(), 2);
    EXPECT_EQ(list.row_text(0), L"b\\file.txt");
    EXPECT_EQ(list.subitem_text(0, 1), format_number_n0(1234567));
    // A hit outside the search directory (through a link) keeps its full path.
    EXPECT_EQ(list.row_text(1), L"c:\\elsewhere\\x.txt");

    list.select_all();
    list.set_focused(1);
    EXPECT_EQ(feed.selected_files(),
              (std::vector<AbsolutePath>{AbsolutePath(L"c:\\a\\b\\file.txt"), AbsolutePath(L"c:\\elsewhere\\x.txt")}));
    EXPECT_EQ(feed.focused_file(), AbsolutePath(L"c:\\elsewhere\\x.txt"));
}

TEST_F(FeedFixture, TwoLocationsGiveFullPaths) {
    ASSERT_EQ(start(L"c:\\a | c:\\b"), std::nullopt);
    EXPECT_EQ(engine.started_locations, 2u);
    EXPECT_FALSE(feed.active_search_directory());
    engine.files = {hit(L"c:\\a\\f.txt")};
    feed.on_file_ready();
    EXPECT_EQ(list.row_text(0), L"c:\\a\\f.txt");
}

TEST_F(FeedFixture, HitsOfTheLastSearchAreDiscardedBeforeTheNextStarts) {
    ASSERT_EQ(start(L"c:\\a"), std::nullopt);
    EXPECT_TRUE(feed.on_search_completed());
    // Queued after the completion, still waiting for the delayed retrieval.
    engine.files = {hit(L"c:\\a\\late.txt")};
    engine.log.clear();
    ASSERT_EQ(start(L"c:\\other"), std::nullopt);
    // Joined, both queues emptied, and only then the new search.
    EXPECT_EQ(engine.log, (std::vector<std::wstring>{L"stop", L"discard", L"start"}));
    feed.on_file_ready(); // the delay's tick
    EXPECT_EQ(list.row_count(), 0);
}

TEST_F(FeedFixture, StopKeepsTheSearchRunningUntilItsCompletionAndLateHitsStillCount) {
    ASSERT_EQ(start(L"c:\\a"), std::nullopt);
    engine.log.clear();
    EXPECT_EQ(start(L"c:\\a"), std::nullopt); // the button again: a stop
    EXPECT_EQ(engine.log, std::vector<std::wstring>{L"stop"});
    EXPECT_TRUE(feed.search_started());
    EXPECT_TRUE(feed.on_search_completed());
    EXPECT_FALSE(feed.search_started());
    EXPECT_FALSE(feed.on_search_completed()); // a second completion changes nothing
    engine.files = {hit(L"c:\\a\\late.txt")};
    feed.on_file_ready();
    EXPECT_EQ(list.row_texts(), std::vector<std::wstring>{L"late.txt"});
}

TEST_F(FeedFixture, TheListFollowsTheLastRowUntilTheUserSelects) {
    ASSERT_EQ(start(L"c:\\a"), std::nullopt);
    const auto tick = [&] {
        feed.on_file_ready();
        feed.follow_last_row();
    };
    engine.files = {hit(L"c:\\a\\1"), hit(L"c:\\a\\2")};
    tick();
    // The first rows stand at the top as they are; the next batch scrolls.
    EXPECT_TRUE(list.ensure_visible_log.empty());
    engine.files = {hit(L"c:\\a\\3")};
    tick();
    EXPECT_EQ(list.ensure_visible_log, std::vector<int>{2});
    EXPECT_EQ(list.begin_update_count, list.end_update_count);
    tick(); // nothing queued: nothing happens
    EXPECT_EQ(list.ensure_visible_log, std::vector<int>{2});
    list.set_selected(0, true);
    engine.files = {hit(L"c:\\a\\4")};
    tick();
    EXPECT_EQ(list.ensure_visible_log, std::vector<int>{2});
    EXPECT_EQ(list.row_count(), 4);
}

TEST_F(FeedFixture, RowsGoInWithoutTheirIconsWhichFollowWhenMade) {
    ASSERT_EQ(start(L"c:\\a"), std::nullopt);
    EXPECT_TRUE(icons.held); // while it runs, only the rows in view get theirs
    FoundFile with_icon = hit(L"c:\\a\\shown.txt");
    with_icon.icon = solid_icon(0xFF00FF00);
    engine.files = {hit(L"c:\\a\\1.txt"), with_icon, hit(L"c:\\a\\sub\\2.txt")};
    feed.on_file_ready();
    ASSERT_EQ(list.row_count(), 3);
    EXPECT_EQ(list.row_image(0), -1);
    EXPECT_GE(list.row_image(1), 0); // came with its icon: nothing to ask
    ASSERT_EQ(icons.requests.size(), 2u);
    EXPECT_EQ(icons.requests[0].row, 0);
    EXPECT_EQ(icons.requests[0].path, AbsolutePath(L"c:\\a\\1.txt"));
    EXPECT_EQ(icons.requests[1].row, 2);
    EXPECT_EQ(icons.requests[1].path, AbsolutePath(L"c:\\a\\sub\\2.txt"));

    // One picture for both rows; an answer for a row that is gone changes nothing.
    const SharedBitmap blue = solid_icon(0xFF0000FF);
    icons.answers = {{2, blue}, {0, blue}, {7, blue}};
    feed.on_icons_ready();
    EXPECT_GE(list.row_image(0), 0);
    EXPECT_EQ(list.row_image(0), list.row_image(2));
    EXPECT_NE(list.row_image(0), list.row_image(1));

    // While it runs, neither an icon batch nor following the last row asks for the rows
    // in view (they move on at every growth): the window's clock does.
    const std::pair<int, int> unasked{-1, -1};
    EXPECT_EQ(icons.preferred, unasked);
    feed.follow_last_row();
    EXPECT_EQ(icons.preferred, unasked);
    feed.prefer_rows_in_view();
    EXPECT_EQ(icons.preferred.first, list.top_index());
    EXPECT_GT(icons.preferred.second, 0);

    // Once it has ended, following and icon batches ask; the end lets the rest come.
    EXPECT_TRUE(feed.on_search_completed());
    EXPECT_FALSE(icons.held);
    icons.preferred = unasked;
    feed.follow_last_row();
    EXPECT_EQ(icons.preferred.first, list.top_index());
    icons.preferred = unasked;
    feed.on_icons_ready();
    EXPECT_EQ(icons.preferred.first, list.top_index());

    // A new search forgets what the last one asked for.
    const int cleared = icons.cleared;
    ASSERT_EQ(start(L"c:\\b"), std::nullopt);
    EXPECT_EQ(icons.cleared, cleared + 1);
    EXPECT_TRUE(icons.requests.empty());
    EXPECT_TRUE(icons.held);
}

TEST_F(FeedFixture, ALargeBatchIsMadeOverSeveralCallsAndGoesInAtOnceAndANewSearchDropsTheRest) {
    ASSERT_EQ(start(L"c:\\a"), std::nullopt);
    feed.rows_per_batch = 2;
    engine.files = {hit(L"c:\\a\\1"), hit(L"c:\\a\\2"), hit(L"c:\\a\\3")};
    EXPECT_TRUE(feed.on_file_ready());
    EXPECT_EQ(list.row_count(), 0); // made, not in yet: the list grows once all taken are made
    engine.files = {hit(L"c:\\a\\4")};
    EXPECT_FALSE(feed.on_file_ready());
    EXPECT_EQ(list.row_texts(), (std::vector<std::wstring>{L"1", L"2", L"3", L"4"}));

    // Rows made ahead go in once rows_per_growth of them wait.
    feed.rows_per_growth = 2;
    engine.files = {hit(L"c:\\a\\5"), hit(L"c:\\a\\6"), hit(L"c:\\a\\7"), hit(L"c:\\a\\8")};
    EXPECT_TRUE(feed.on_file_ready());
    EXPECT_EQ(list.row_count(), 6);
    // An ended search's last rows are made in larger batches.
    EXPECT_TRUE(feed.on_search_completed());
    feed.rows_per_batch_after_end = 3;
    feed.rows_per_growth = 50;
    engine.files = {hit(L"c:\\a\\9"), hit(L"c:\\a\\10")};
    EXPECT_TRUE(feed.on_file_ready());
    EXPECT_EQ(list.row_count(), 6);
    EXPECT_FALSE(feed.on_file_ready());
    EXPECT_EQ(list.row_count(), 10);
    EXPECT_EQ(list.row_text(9), L"10");

    // Hits waiting and rows made but not in yet belong to the search before: a new one
    // shows only its own, with icon requests for its own rows.
    feed.rows_per_batch_after_end = 1;
    engine.files = {hit(L"c:\\a\\11"), hit(L"c:\\a\\12")};
    EXPECT_TRUE(feed.on_file_ready());
    ASSERT_EQ(start(L"c:\\b"), std::nullopt);
    EXPECT_FALSE(feed.on_file_ready());
    EXPECT_EQ(list.row_count(), 0);
    engine.files = {hit(L"c:\\b\\x")};
    EXPECT_FALSE(feed.on_file_ready());
    EXPECT_EQ(list.row_texts(), std::vector<std::wstring>{L"x"});
    ASSERT_EQ(icons.requests.size(), 1u);
    EXPECT_EQ(icons.requests[0].row, 0);
    EXPECT_EQ(icons.requests[0].path, AbsolutePath(L"c:\\b\\x"));
}

TEST_F(FeedFixture, RowsMadeAheadWaitForTheNextGrowthInTheOrderFound) {
    ASSERT_EQ(start(L"c:\\a"), std::nullopt);
    engine.files = {hit(L"c:\\a\\1"), hit(L"c:\\a\\2")};
    EXPECT_FALSE(feed.on_file_ready());
    feed.rows_per_batch = 1;
    engine.files = {hit(L"c:\\a\\3"), hit(L"c:\\a\\4")};
    EXPECT_TRUE(feed.make_rows_ahead());
    EXPECT_EQ(list.row_count(), 2);
    engine.files = {hit(L"c:\\a\\5")};
    feed.rows_per_growth = 2;
    EXPECT_FALSE(feed.make_rows_ahead()); // enough wait made
    EXPECT_EQ(list.row_count(), 2);
    feed.rows_per_batch = 10;
    EXPECT_FALSE(feed.on_file_ready());
    EXPECT_EQ(list.row_texts(), (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5"}));
    // Each icon request names the row its hit went to.
    ASSERT_EQ(icons.requests.size(), 5u);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(icons.requests[row].row, row);
        EXPECT_EQ(icons.requests[row].path, AbsolutePath(L"c:\\a\\" + std::to_wstring(row + 1)));
    }
}

TEST_F(FeedFixture, ProgressRecordsAreMergedInOrder) {
    SearchProgress first, second;
    first.new_directories = {AbsolutePath(L"c:\\a")};
    second.new_directories = {AbsolutePath(L"c:\\a\\b")};
    second.processed_directories = {AbsolutePath(L"c:\\a")};
    engine.progress = {first, second};
    const auto merged = feed.take_progress();
    EXPECT_EQ(merged.new_directories, (std::vector<AbsolutePath>{AbsolutePath(L"c:\\a"), AbsolutePath(L"c:\\a\\b")}));
    EXPECT_EQ(merged.processed_directories, std::vector<AbsolutePath>{AbsolutePath(L"c:\\a")});
}

TEST_F(FeedFixture, TimesOutOfRangeGiveEmptyCells) {
    EXPECT_EQ(feed.format_time(0xFFFFFFFFFFFFFFFFull), L"");
    EXPECT_FALSE(feed.format_time(132000000000000000ull).empty());
}

TEST(FilterAppendTest, TheFirstConditionStandsAloneTheNextFollowItsConnector) {
    std::wstring filter;
    EXPECT_EQ(SearchFeedModel::append_filter(filter, L"Size > 10", L'&'), L"Size > 10");
    EXPECT_EQ(filter, L"Size > 10");
    EXPECT_EQ(SearchFeedModel::append_filter(filter, L"Attributes = Hidden", L'|'), L" | Attributes = Hidden");
    EXPECT_EQ(filter, L"Size > 10 | Attributes = Hidden");
}

} // namespace
} // namespace zelk
