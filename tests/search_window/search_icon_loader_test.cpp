// The result icons' thread with a scripted icon function: rows in view first, and
// nothing of a cleared list comes back.
#include "search/search_icon_loader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/argb_image.h"

namespace zelk {
namespace {

// Icons that wait for the test: each call is recorded, and a closed gate holds it.
struct GatedIcons {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::wstring> made;
    bool open = false;

    SharedBitmap make(const AbsolutePath& path) {
        std::unique_lock lock(mutex);
        made.push_back(path.get_file_name().get_name());
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        return SharedBitmap(make_argb_bitmap(ArgbImage(16, 16, 0xFF102030)));
    }
    void ready() {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }
    template <typename Pred> void wait(Pred done) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), done));
    }
    // The rows answered until `count` have come, in order; each answer is an icon.
    std::vector<int> answered_rows(SearchIconLoader& loader, std::size_t count) {
        std::vector<int> answered;
        wait([&] {
            for (const auto& [row, icon] : loader.retrieve()) {
                EXPECT_FALSE(icon.empty());
                answered.push_back(row);
            }
            return answered.size() >= count;
        });
        return answered;
    }
    void set_open(bool value) {
        std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
};

std::vector<ResultIconRequest> rows(int first, int last) {
    std::vector<ResultIconRequest> requests;
    for (int row = first; row < last; ++row)
        requests.push_back(ResultIconRequest{row, AbsolutePath(L"c:\\r\\" + std::to_wstring(row)), FileAttributes{}});
    return requests;
}

TEST(SearchIconLoaderTest, RowsInViewComeFirstThenTheRestInOrder) {
    GatedIcons icons;
    SearchIconLoader loader([&] { icons.ready(); },
                            [&](const AbsolutePath& path, FileAttributes) { return icons.make(path); });
    loader.request(rows(0, 10));
    icons.wait([&] { return icons.made.size() == 1; }); // row 0 in hand
    loader.prefer(6, 2);
    icons.set_open(true);
    icons.wait([&] { return icons.made.size() == 10; });
    EXPECT_EQ(icons.made, (std::vector<std::wstring>{L"0", L"6", L"7", L"1", L"2", L"3", L"4", L"5", L"8", L"9"}));

    const auto answered = icons.answered_rows(loader, 10);
    EXPECT_EQ(answered, (std::vector<int>{0, 6, 7, 1, 2, 3, 4, 5, 8, 9}));
}

TEST(SearchIconLoaderTest, WhileHeldOnlyRowsInViewAreMadeAndTheRestFollowsOnRelease) {
    GatedIcons icons;
    icons.set_open(true);
    SearchIconLoader loader([&] { icons.ready(); },
                            [&](const AbsolutePath& path, FileAttributes) { return icons.make(path); });
    loader.hold_rows_out_of_view(true);
    loader.prefer(3, 2);
    loader.request(rows(0, 8));
    EXPECT_EQ(icons.answered_rows(loader, 2), (std::vector<int>{3, 4}));
    // The view moves: its rows come, nothing else.
    loader.prefer(6, 1);
    EXPECT_EQ(icons.answered_rows(loader, 1), std::vector<int>{6});
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // time enough to take a held row
    EXPECT_EQ(loader.pending(), 5u);
    EXPECT_TRUE(loader.retrieve().empty());

    loader.hold_rows_out_of_view(false);
    EXPECT_EQ(icons.answered_rows(loader, 5), (std::vector<int>{0, 1, 2, 5, 7}));
    EXPECT_EQ(loader.pending(), 0u);
}

TEST(SearchIconLoaderTest, AClearedListGetsNothingOfWhatItAskedBefore) {
    GatedIcons icons;
    SearchIconLoader loader([&] { icons.ready(); },
                            [&](const AbsolutePath& path, FileAttributes) { return icons.make(path); });
    loader.request(rows(0, 5));
    icons.wait([&] { return icons.made.size() == 1; }); // row 0 in hand while the list is cleared
    loader.clear();
    EXPECT_EQ(loader.pending(), 0u);
    loader.request(rows(40, 41));
    icons.set_open(true);
    // The new list's row only, though row 0's icon was made.
    EXPECT_EQ(icons.answered_rows(loader, 1), std::vector<int>{40});
    EXPECT_EQ(icons.made, (std::vector<std::wstring>{L"0", L"40"}));
}

} // namespace
} // namespace zelk
