/*
 * Tests ListIconsCache, which keeps a mirror of the pictures it has put into an image list, so an
 * identical picture, even a fresh copy, maps to its existing index instead of being added again.
 * Single pictures go in through add, and batches go in as strips; StripRecorder wraps a fake list
 * to see each strip's size. A list's refusal reaches the caller as InvalidOperation, and the
 * mirror keeps only what the list accepted. clear empties both the list and the mirror, and reset
 * moves the cache onto another list.
 */
#include "filelist_view/list_icons_cache.h"

#include <numeric>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/argb_image.h"
#include "tests/support/fake_list_view.h"
#include "toolkit/image_list.h"

namespace zelk {
namespace {

using ::testing::ElementsAre;

SharedBitmap solid(unsigned size, std::uint32_t colour) {
    return SharedBitmap(make_argb_bitmap(ArgbImage(size, size, colour)));
}

// Pictures that differ only in their first pixel.
std::vector<SharedBitmap> distinct(unsigned size, int n) {
    std::vector<SharedBitmap> bitmaps;
    for (int i = 0; i < n; ++i) {
        ArgbImage image(size, size, argb(255, 10, 20, 30));
        // The first pixel carries the low byte of i in red and the next byte in green, so each of
        // up to 65536 pictures differs.
        image.pixels[0] = argb(255, i & 0xFF, (i >> 8) & 0xFF, 0);
        bitmaps.emplace_back(make_argb_bitmap(image));
    }
    return bitmaps;
}

// Builds the indices 0 to n-1 that a batch of n new pictures is expected to get.
std::vector<std::int32_t> iota(int n) {
    std::vector<std::int32_t> indices(static_cast<size_t>(n));
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}

// Forwards to a fake list and records the size of every strip.
class StripRecorder final : public ui::IImageList {
public:
    explicit StripRecorder(ui::FakeImageList& list) : list_(list) {}
    void configure(unsigned size) override { list_.configure(size); }
    unsigned image_size() const override { return list_.image_size(); }
    int count() const override { return list_.count(); }
    int add(Gdiplus::Bitmap& bitmap) override { return list_.add(bitmap); }
    int add_strip(Gdiplus::Bitmap& strip, int n) override {
        strips.push_back(n);
        return list_.add_strip(strip, n);
    }
    void clear() override { list_.clear(); }

    std::vector<int> strips;

private:
    ui::FakeImageList& list_;
};

TEST(ListIconsCacheTest, EachPictureEntersTheListOnce) {
    ui::FakeImageList list(20);
    ListIconsCache cache(list);
    const auto a = solid(20, argb(255, 1, 0, 0));
    const auto b = solid(20, argb(255, 0, 1, 0));
    const auto c = solid(20, argb(255, 0, 0, 1));
    EXPECT_EQ(cache.add_icon_to_list(a), 0);
    // "a" is already at 0, and the repeated "b" is added once, so the list grows to three.
    EXPECT_THAT(cache.add_icons_to_list({a, b, b, c}), ElementsAre(0, 1, 1, 2));
    EXPECT_EQ(list.count(), 3);
    // An identical copy is the same picture, in one call or in a batch.
    EXPECT_EQ(cache.add_icon_to_list(solid(20, argb(255, 0, 1, 0))), 1);
    // The blue copy is found at 2, and only the new grey picture gets an index, 3.
    EXPECT_THAT(cache.add_icons_to_list({solid(20, argb(255, 0, 0, 1)), solid(20, argb(255, 9, 9, 9))}),
                ElementsAre(2, 3));
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(cache.size(), 4u);

    cache.clear();
    EXPECT_EQ(list.count(), 0);
    // After clear, indices start again from 0.
    EXPECT_EQ(cache.add_icon_to_list(c), 0);
}

TEST(ListIconsCacheTest, ABatchGoesInAsStripsOfAtMost32767Pixels) {
    ui::FakeImageList list(256);
    StripRecorder recorder(list);
    ListIconsCache cache(recorder);
    EXPECT_EQ(cache.add_icons_to_list(distinct(256, 150)), iota(150));
    // A strip holds at most 32767 / 256 = 127 whole pictures, so 150 pictures go in as 127 and
    // then 23.
    EXPECT_THAT(recorder.strips, ElementsAre(127, 23));
    EXPECT_EQ(list.count(), 150);
}

TEST(ListIconsCacheTest, ARefusalReachesTheCallerAndTheMirrorFollowsTheList) {
    ui::FakeImageList list(32);
    // With 32 px pictures a strip holds 32767 / 32 = 1023, so this capacity accepts two strips and
    // refuses the third.
    list.capacity = 2 * 1023; // two whole strips of 32 px pictures
    ListIconsCache cache(list);
    auto bitmaps = distinct(32, 2100);
    EXPECT_THROW(cache.add_icons_to_list(bitmaps), ui::InvalidOperation);
    EXPECT_EQ(list.count(), 2046);
    EXPECT_EQ(cache.size(), 2046u);
    // Pictures of the earlier strips are still found; new ones are refused.
    EXPECT_EQ(cache.add_icon_to_list(bitmaps[5]), 5);
    EXPECT_THROW(cache.add_icon_to_list(bitmaps[2099]), ui::InvalidOperation);
    EXPECT_THROW(cache.add_icons_to_list({bitmaps[2098]}), ui::InvalidOperation);
    EXPECT_EQ(cache.size(), 2046u);
}

TEST(ListIconsCacheTest, ResetKeepsTheMirrorForAnEmptiedList) {
    ui::FakeImageList small(16);
    ui::FakeImageList large(48);
    ListIconsCache cache(small);
    cache.add_icon_to_list(solid(16, argb(255, 1, 2, 3)));
    cache.clear();
    // The cache was cleared before reset, so the emptied mirror matches the empty larger list and
    // the 48 px picture goes in at index 0 without touching `small`.
    cache.reset(large);
    EXPECT_EQ(cache.add_icons_to_list({solid(48, argb(255, 1, 2, 3))}), std::vector<std::int32_t>{0});
    EXPECT_EQ(small.count(), 0);
    EXPECT_EQ(large.count(), 1);
}

// The system list: a smaller picture is fitted to the list's size, so it makes one
// image and the mirror stays equal to the list.
TEST(ListIconsCacheTest, ASmallerPictureMakesOneImageInTheSystemList) {
    // The real list fits the 32 px picture to 48 px as one image, so the next batch starts at
    // index 1.
    ui::ImageList list(48);
    ListIconsCache cache(list);
    EXPECT_EQ(cache.add_icon_to_list(solid(32, argb(255, 7, 7, 7))), 0);
    EXPECT_THAT(cache.add_icons_to_list(distinct(48, 3)), ElementsAre(1, 2, 3));
    EXPECT_EQ(list.count(), 4);
}

} // namespace
} // namespace zelk
