/*
 * Checks how ShellIconExtractionModel turns shell image-list entries into square ARGB bitmaps of a
 * requested size. FakeIconExtraction supplies the lists, thumbnails and failures, and records
 * which lists and calls were asked. An exact-size entry comes back as it is; otherwise each
 * candidate list for the OS generation is asked once, and the first larger one in order is shrunk,
 * or a smaller one is padded or scaled. Jumbo entries that only repeat the extra-large artwork,
 * non-square or non-ARGB entries and GDI+ failures are skipped. Further tests cover thumbnails,
 * type icons, overlays and a byte-bounded cache that evicts the entry used longest ago.
 */
#include "shell/shell_icon_extraction_model.h"

#include "core/absolute_path.h"
#include "core/argb_image.h"
#include "core/bitmap_helper.h"
#include "core/system_error.h"
#include "tests/shell/fake_icon_extraction.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using testing::FakeIconExtraction;
using testing::pixel;
using testing::solid_bitmap;

// Each list gets a solid colour, so the centre pixel of a result tells which list it came from.
constexpr std::uint32_t transparent = 0;
constexpr std::uint32_t red = argb(255, 255, 0, 0);
constexpr std::uint32_t green = argb(255, 0, 255, 0);
constexpr std::uint32_t blue = argb(255, 0, 0, 255);
constexpr std::uint32_t white = argb(255, 255, 255, 255);
// The fake's directory index serves as the icon index in most tests here.
constexpr unsigned index = FakeIconExtraction::directory_index;

// Non-empty, exactly size by size, and in ARGB format: the shape the tests require of converted
// results.
bool is_square_argb(const SharedBitmap& bitmap, unsigned size) {
    return !bitmap.empty() && bitmap->GetWidth() == size && bitmap->GetHeight() == size && is_argb(*bitmap);
}

// Lists of the usual sizes: small 16 red, large 32 green, extra-large 48 blue, jumbo 256 white.
void usual_lists(FakeIconExtraction& fake, bool with_jumbo) {
    fake.set_icon(index, SHIL_SMALL_LIST, solid_bitmap(16, red));
    fake.set_icon(index, SHIL_LARGE_LIST, solid_bitmap(32, green));
    fake.set_icon(index, SHIL_EXTRALARGE_LIST, solid_bitmap(48, blue));
    if (with_jumbo)
        fake.set_icon(index, SHIL_JUMBO_LIST, solid_bitmap(256, white));
}

TEST(ShellIconExtractionModel, LuckySizesAskOneListAndReturnItsBitmap) {
    struct Case {
        unsigned size;
        int list;
    };
    // Each exact size must return the fake's own bitmap and ask just that one list.
    for (const Case c : {Case{16, SHIL_SMALL_LIST}, Case{32, SHIL_LARGE_LIST}, Case{48, SHIL_EXTRALARGE_LIST}}) {
        FakeIconExtraction fake;
        usual_lists(fake, false);
        ShellIconExtractionModel model(ShellOS::WXP, fake);
        const SharedBitmap icon = model.icon_by_index(index, c.size, true);
        EXPECT_TRUE(icon == fake.icon(index, c.list)) << c.size;
        EXPECT_EQ(fake.lists_asked, std::vector<int>{c.list}) << c.size;
    }
}

TEST(ShellIconExtractionModel, EachCandidateListIsAskedOnceAndListThreeNever) {
    struct Case {
        ShellOS::OS os;
        std::vector<int> lists;
    };
    // Requesting 20 matches no list, so every candidate is asked. That is 1 and 0 (small and
    // large) on W2K, with 2 (extra-large) added on WXP and 4 (jumbo) on Vista; list 3 never
    // appears.
    const Case cases[] = {
        {ShellOS::W2K, {1, 0}},
        {ShellOS::WXP, {1, 0, 2}},
        {ShellOS::Vista, {1, 0, 2, 4}},
    };
    for (const Case& c : cases) {
        FakeIconExtraction fake;
        usual_lists(fake, true);
        ShellIconExtractionModel model(c.os, fake);
        EXPECT_TRUE(is_square_argb(model.icon_by_index(index, 20, true), 20));
        EXPECT_EQ(fake.lists_asked, c.lists) << "generation " << c.os;
    }
}

TEST(ShellIconExtractionModel, LargerIconsShrinkAndSmallerOnesArePaddedOrScaled) {
    FakeIconExtraction fake;
    usual_lists(fake, false);
    ShellIconExtractionModel model(ShellOS::WXP, fake);

    // 64 with pad: the 48 icon centred unscaled.
    const SharedBitmap padded = model.icon_by_index(index, 64, true);
    ASSERT_TRUE(is_square_argb(padded, 64));
    // The 48 icon on a 64 canvas sits at offset (64 - 48) / 2 = 8, so pixels 8 to 55 are blue and
    // pixels 7 and 56 are transparent.
    EXPECT_EQ(pixel(padded, 7, 7), transparent);
    EXPECT_EQ(pixel(padded, 8, 8), blue);
    EXPECT_EQ(pixel(padded, 55, 55), blue);
    EXPECT_EQ(pixel(padded, 56, 56), transparent);

    // Without pad it is scaled up and fills the canvas.
    const SharedBitmap scaled = model.icon_by_index(index, 64, false);
    ASSERT_TRUE(is_square_argb(scaled, 64));
    // Scaled to fill the canvas, even pixel 1, 1 near the corner is opaque.
    EXPECT_EQ(alpha_of(pixel(scaled, 1, 1)), 255u);

    // 20 shrinks the first larger list in order: the 32 green one.
    const SharedBitmap shrunk = model.icon_by_index(index, 20, true);
    ASSERT_TRUE(is_square_argb(shrunk, 20));
    EXPECT_EQ(pixel(shrunk, 10, 10), green);
}

TEST(ShellIconExtractionModel, JumboAndUnusualListSizes) {
    {
        SCOPED_TRACE("only extra-large 48 and jumbo 256");
        FakeIconExtraction fake;
        fake.set_icon(index, SHIL_EXTRALARGE_LIST, solid_bitmap(48, blue));
        fake.set_icon(index, SHIL_JUMBO_LIST, solid_bitmap(256, white));
        ShellIconExtractionModel model(ShellOS::Vista, fake);
        EXPECT_TRUE(model.icon_by_index(index, 256, true) == fake.icon(index, SHIL_JUMBO_LIST));
        // In the order small, large, extra-large, jumbo, the 48 list is smaller than 64, so the
        // 256 jumbo is the one shrunk.
        const SharedBitmap shrunk = model.icon_by_index(index, 64, true);
        ASSERT_TRUE(is_square_argb(shrunk, 64));
        EXPECT_EQ(pixel(shrunk, 32, 32), white) << "the first larger list in order is the jumbo one";
    }
    {
        SCOPED_TRACE("lists of 20, 40, 50 and 280");
        FakeIconExtraction fake;
        const std::uint32_t colours[] = {red, green, blue, white};
        const unsigned sizes[] = {20, 40, 50, 280};
        const int lists[] = {SHIL_SMALL_LIST, SHIL_LARGE_LIST, SHIL_EXTRALARGE_LIST, SHIL_JUMBO_LIST};
        for (int i = 0; i < 4; ++i)
            fake.set_icon(index, lists[i], solid_bitmap(sizes[i], colours[i]));
        ShellIconExtractionModel model(ShellOS::Vista, fake);
        // Each request takes the first larger list in order. 16 comes from the 20; 32 comes from
        // the 40, since the 20 is smaller; 48 comes from the 50; and 256 comes from the 280. That
        // gives red, green, blue and white.
        const unsigned requested[] = {16, 32, 48, 256};
        for (int i = 0; i < 4; ++i) {
            const SharedBitmap icon = model.icon_by_index(index, requested[i], true);
            ASSERT_TRUE(is_square_argb(icon, requested[i]));
            EXPECT_EQ(pixel(icon, requested[i] / 2, requested[i] / 2), colours[i]) << requested[i];
        }
    }
    {
        SCOPED_TRACE("only a small 16");
        FakeIconExtraction fake;
        fake.set_icon(index, SHIL_SMALL_LIST, solid_bitmap(16, red));
        ShellIconExtractionModel model(ShellOS::Vista, fake);
        EXPECT_TRUE(model.icon_by_index(index, 16, true) == fake.icon(index, SHIL_SMALL_LIST));
        // With only the 16 list, both 32 and 256 are padded around it: red at the centre,
        // transparent at the corner.
        for (unsigned size : {32u, 256u}) {
            const SharedBitmap icon = model.icon_by_index(index, size, true);
            ASSERT_TRUE(is_square_argb(icon, size));
            EXPECT_EQ(pixel(icon, size / 2, size / 2), red);
            EXPECT_EQ(pixel(icon, 0, 0), transparent);
        }
    }
}

TEST(ShellIconExtractionModel, JumboHoldingOnlyTheExtraLargeArtworkIsDropped) {
    // The 48 artwork in the jumbo's top-left corner, off by one in a channel, and
    // with different colours under full transparency: visually the same.
    ArgbImage artwork(48, 48, argb(255, 10, 20, 30));
    // Pixel 0, 0 of the artwork is fully transparent, so its colour channels must not matter.
    artwork.at(0, 0) = argb(0, 1, 2, 3);
    // The jumbo is fully transparent apart from the artwork copied into its top-left 48 by 48
    // corner.
    ArgbImage jumbo(256, 256, argb(0, 99, 99, 99));
    for (unsigned y = 0; y < 48; ++y)
        for (unsigned x = 0; x < 48; ++x)
            jumbo.at(x, y) = artwork.at(x, y);
    // One channel off by one at 5, 5, and different hidden colours at 0, 0, must still count as
    // the same artwork.
    jumbo.at(5, 5) = argb(255, 11, 19, 31);
    jumbo.at(0, 0) = argb(0, 7, 7, 7);

    FakeIconExtraction fake;
    fake.set_icon(index, SHIL_EXTRALARGE_LIST, SharedBitmap(make_argb_bitmap(artwork)));
    fake.set_icon(index, SHIL_JUMBO_LIST, SharedBitmap(make_argb_bitmap(jumbo)));
    ShellIconExtractionModel model(ShellOS::Vista, fake);
    for (unsigned size : {256u, 64u}) {
        const SharedBitmap icon = model.icon_by_index(index, size, true);
        ASSERT_TRUE(is_square_argb(icon, size));
        // With the jumbo dropped, the 48 artwork is padded: at offset 104 for 256 and at offset 8
        // for 64. The pixel just outside is transparent and the pixels inside carry the artwork
        // colour.
        const unsigned offset = (size - 48) / 2;
        EXPECT_EQ(pixel(icon, offset - 1, offset - 1), transparent) << size;
        EXPECT_EQ(pixel(icon, offset + 10, offset + 10), argb(255, 10, 20, 30)) << size;
    }

    // Real large artwork differing by more than 1 stays.
    jumbo.at(5, 5) = argb(255, 13, 20, 30);
    fake.set_icon(index, SHIL_JUMBO_LIST, SharedBitmap(make_argb_bitmap(jumbo)));
    // The red channel now differs by 3, so the jumbo is kept and returned unchanged for 256.
    EXPECT_TRUE(model.icon_by_index(index, 256, true) == fake.icon(index, SHIL_JUMBO_LIST));
}

TEST(ShellIconExtractionModel, UnusableCandidatesAreIgnored) {
    FakeIconExtraction fake;
    // A 32 by 16 entry and a 48 entry in the RGB format without alpha are both unusable
    // candidates.
    fake.set_icon(index, SHIL_LARGE_LIST, solid_bitmap(32, 16, green));
    fake.set_icon(index, SHIL_EXTRALARGE_LIST, SharedBitmap(std::make_unique<Gdiplus::Bitmap>(48, 48, PixelFormat32bppRGB)));
    ShellIconExtractionModel model(ShellOS::Vista, fake);
    // icon_by_index throws SystemError when no candidate is usable, while directory_icon still
    // yields a transparent icon at each size.
    EXPECT_THROW(model.icon_by_index(index, 32, true), SystemError);
    for (unsigned size : {16u, 32u, 48u, 256u}) {
        const SharedBitmap icon = model.directory_icon(size);
        ASSERT_TRUE(is_square_argb(icon, size));
        EXPECT_EQ(pixel(icon, size / 2, size / 2), transparent);
    }
}

// A candidate GDI+ cannot convert is skipped like any unusable one; where nothing is
// left the never-failing icons are transparent.
TEST(ShellIconExtractionModel, CandidatesFailingInGdiplusAreSkipped) {
    FakeIconExtraction fake;
    usual_lists(fake, false);
    fake.gdiplus_failures.insert({index, SHIL_LARGE_LIST});
    ShellIconExtractionModel model(ShellOS::WXP, fake);
    // The large list fails in GDI+, so 32 is taken from the 48 list, the next larger one, and
    // shrunk.
    const SharedBitmap icon = model.icon_by_index(index, 32, true);
    ASSERT_TRUE(is_square_argb(icon, 32));
    EXPECT_EQ(pixel(icon, 16, 16), blue) << "the 48 icon, shrunk";

    // With all three lists failing, the directory icon has nothing left to use and comes out
    // transparent.
    for (int list : {SHIL_SMALL_LIST, SHIL_EXTRALARGE_LIST})
        fake.gdiplus_failures.insert({index, list});
    const SharedBitmap folder = model.directory_icon(32);
    ASSERT_TRUE(is_square_argb(folder, 32));
    EXPECT_EQ(pixel(folder, 16, 16), transparent);
}

TEST(ShellIconExtractionModel, FailingListsGiveTransparentDefaultIcons) {
    FakeIconExtraction fake;
    // With knows_file false, the directory and extension icons still come back equal to
    // empty_bitmap(48), while file_icon throws SystemError.
    fake.knows_file = false;
    ShellIconExtractionModel model(ShellOS::Vista, fake);
    for (const SharedBitmap& icon : {model.directory_icon(48), model.extension_icon(L"txt", 48)}) {
        ASSERT_TRUE(is_square_argb(icon, 48));
        EXPECT_TRUE(bitmaps_equal(*icon, *ShellIconExtractionModel::empty_bitmap(48)));
    }
    EXPECT_THROW(model.file_icon(AbsolutePath(L"C:\\missing.txt"), 16), SystemError);
}

TEST(ShellIconExtractionModel, FileIconTriesAThumbnailOnlyAbove48) {
    const AbsolutePath path(L"C:\\picture.png");
    FakeIconExtraction fake;
    fake.knows_file = false;
    fake.thumbnail = solid_bitmap(64, red);
    ShellIconExtractionModel model(ShellOS::Vista, fake);

    // At 16 no thumbnail is tried: the only call recorded is file, and its failure throws.
    EXPECT_THROW(model.file_icon(path, 16), SystemError);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"file"});

    const SharedBitmap at_64 = model.file_icon(path, 64);
    ASSERT_TRUE(is_square_argb(at_64, 64));
    // At 64 the 64 thumbnail fits exactly and comes back pixel for pixel.
    EXPECT_TRUE(bitmaps_equal(*at_64, **fake.thumbnail));

    const SharedBitmap at_80 = model.file_icon(path, 80);
    ASSERT_TRUE(is_square_argb(at_80, 80));
    // At 80 the 64 thumbnail is padded by (80 - 64) / 2 = 8, so red spans pixels 8 to 71.
    EXPECT_EQ(pixel(at_80, 7, 7), transparent);
    EXPECT_EQ(pixel(at_80, 8, 8), red);
    EXPECT_EQ(pixel(at_80, 72, 72), transparent);

    // Without a thumbnail the index decides.
    fake.thumbnail.reset();
    fake.knows_file = true;
    fake.set_icon(FakeIconExtraction::file_index, SHIL_JUMBO_LIST, solid_bitmap(256, blue));
    // Now the file index's 256 jumbo entry is shrunk to 64, which puts blue at the centre.
    EXPECT_EQ(pixel(model.file_icon(path, 64), 32, 32), blue);
}

TEST(ShellIconExtractionModel, AFilesTypeIconServesWhereTheTypeGivesOneAndAnEntryIsAskedItself) {
    const AbsolutePath path(L"C:\\notes.txt");
    FakeIconExtraction fake;
    fake.thumbnail = solid_bitmap(64, red);
    fake.set_icon(FakeIconExtraction::extension_index, SHIL_JUMBO_LIST, solid_bitmap(256, green));
    fake.set_icon(FakeIconExtraction::file_index, SHIL_JUMBO_LIST, solid_bitmap(256, blue));
    ShellIconExtractionModel model(ShellOS::Vista, fake);

    // With a type index, the Named::file call uses the extension's icon, green, and records only
    // the type call.
    fake.type_index = FakeIconExtraction::extension_index;
    EXPECT_EQ(pixel(model.file_icon(path, 64, ShellIconExtractionModel::Named::file), 32, 32), green);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"type"});
    // A directory named like a file, or a path of any kind: its own thumbnail or icon.
    EXPECT_EQ(pixel(model.file_icon(path, 64), 32, 32), red);
    fake.type_index.reset();
    fake.thumbnail.reset();
    // Without a type index or a thumbnail, Named::file falls back to the file's own index, blue.
    EXPECT_EQ(pixel(model.file_icon(path, 64, ShellIconExtractionModel::Named::file), 32, 32), blue);

    // A plain folder: its thumbnail, else the folder icon, never its own by path.
    fake.set_icon(FakeIconExtraction::directory_index, SHIL_JUMBO_LIST, solid_bitmap(256, white));
    fake.calls.clear();
    // The recorded calls show the order: extract_image, which now yields nothing, and then
    // directory.
    EXPECT_EQ(pixel(model.file_icon(path, 64, ShellIconExtractionModel::Named::plain_folder), 32, 32), white);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"extract_image", "directory"}));
}

TEST(ShellIconExtractionModel, OverlaysAreScaledUpNotPadded) {
    FakeIconExtraction fake;
    fake.has_overlay = true;
    for (unsigned overlay : {FakeIconExtraction::share_index, FakeIconExtraction::link_index,
                             FakeIconExtraction::overlay_index})
        fake.set_icon(overlay, SHIL_SMALL_LIST, solid_bitmap(16, red));
    ShellIconExtractionModel model(ShellOS::WXP, fake);

    EXPECT_TRUE(model.share_overlay_icon(16) == fake.icon(FakeIconExtraction::share_index, SHIL_SMALL_LIST));
    EXPECT_TRUE(model.link_overlay_icon(16) == fake.icon(FakeIconExtraction::link_index, SHIL_SMALL_LIST));
    // Only 16 overlays exist: at 16 they come back as the list's own bitmaps, and at 32 they must
    // fill the canvas.
    for (const SharedBitmap& overlay : {model.share_overlay_icon(32), model.link_overlay_icon(32),
                                        model.overlay_icon(AbsolutePath(L"C:\\a.txt"), 32)}) {
        ASSERT_TRUE(is_square_argb(overlay, 32));
        // Padding would leave pixels 1, 1 and 30, 30 transparent, since they lie outside the
        // centred 16 at offset 8; scaling makes them opaque.
        EXPECT_EQ(alpha_of(pixel(overlay, 1, 1)), 255u);
        EXPECT_EQ(alpha_of(pixel(overlay, 30, 30)), 255u);
    }
}

// The shell reuses its image-list slots: once told so, the cache converts afresh.
TEST(IconIndexCache, ForgetsOnClearAndKeepsWithinItsBoundUsedFirst) {
    FakeIconExtraction fake;
    fake.set_icon(index, SHIL_SMALL_LIST, solid_bitmap(16, red));
    // The bound 3 * 16 * 16 * 4 = 3072 bytes holds exactly three 16 by 16 icons at 4 bytes per
    // pixel.
    IconIndexCache cache(3 * 16 * 16 * 4);
    ShellIconExtractionModel model(ShellOS::Vista, fake, &cache);
    EXPECT_EQ(pixel(model.icon_by_index(index, 16, true), 0, 0), red);
    fake.set_icon(index, SHIL_SMALL_LIST, solid_bitmap(16, green));
    EXPECT_EQ(pixel(model.icon_by_index(index, 16, true), 0, 0), red) << "kept until the shell says otherwise";
    // clear() drops every entry, so the next request converts the green bitmap now in the fake.
    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(pixel(model.icon_by_index(index, 16, true), 0, 0), green);

    // Room for three: the fourth pushes out the one used longest ago.
    for (unsigned other = 10; other < 13; ++other)
        fake.set_icon(other, SHIL_SMALL_LIST, solid_bitmap(16, blue));
    model.icon_by_index(10, 16, true);
    model.icon_by_index(11, 16, true);
    model.icon_by_index(index, 16, true); // used again: now the newest
    // This fourth entry exceeds the bound. Index was touched after 11, so 10 is the one used
    // longest ago and is the only one evicted.
    model.icon_by_index(12, 16, true);
    EXPECT_EQ(cache.bytes(), 3u * 16 * 16 * 4);
    EXPECT_TRUE(cache.find(10, 16, true).empty());
    EXPECT_FALSE(cache.find(11, 16, true).empty());
    EXPECT_FALSE(cache.find(index, 16, true).empty());
    EXPECT_FALSE(cache.find(12, 16, true).empty());

    // An icon larger than the whole bound is converted but not kept.
    fake.set_icon(20, SHIL_JUMBO_LIST, solid_bitmap(256, white));
    // A 256 icon needs 256 * 256 * 4 = 262144 bytes, more than the whole bound, so it is returned
    // but not stored, and the byte count stays put.
    EXPECT_EQ(pixel(model.icon_by_index(20, 256, true), 0, 0), white);
    EXPECT_TRUE(cache.find(20, 256, true).empty());
    EXPECT_EQ(cache.bytes(), 3u * 16 * 16 * 4);
}

} // namespace
} // namespace zelk
