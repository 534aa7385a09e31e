/*
 * Tests the GDI+ bitmap helpers through round trips with ArgbImage. bitmap_of builds a 32-bit ARGB
 * SharedBitmap from an image, and pixels_of reads one back after checking its format, so each test
 * states its input and expected output as plain pixel arrays. numbered gives every pixel a
 * distinct opaque value so a misplaced pixel shows, and placed_at checks that an unscaled image
 * sits at a given offset on an otherwise transparent canvas. Contract breaches are caught by
 * ContractRecorder instead of ending the test. The last test reads one bitmap from four threads at
 * once.
 */
#include "core/bitmap_helper.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/argb_image.h"
#include "tests/support/contract_recorder.h"

namespace zelk {
namespace {

using testing::ContractRecorder;

// Every input bitmap starts here, so inputs are 32-bit ARGB unless a test builds a Gdiplus::Bitmap
// of another format itself.
SharedBitmap bitmap_of(const ArgbImage& image) {
    return SharedBitmap(make_argb_bitmap(image));
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function returning a
// value; a failure is recorded and the pixels are still read.
ArgbImage pixels_of(const SharedBitmap& bitmap) {
    EXPECT_FALSE(bitmap.empty());
    EXPECT_TRUE(is_argb(bitmap.get()));
    return read_argb_pixels(bitmap.get());
}

// An image whose every pixel differs, opaque: 0xFF000000 | (y << 8) | x.
ArgbImage numbered(unsigned width, unsigned height) {
    ArgbImage image(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            image.at(x, y) = argb(255, 0, y, x);
    return image;
}

// True when the canvas holds `image` unscaled at (left, top) and is transparent elsewhere.
::testing::AssertionResult placed_at(const ArgbImage& canvas, const ArgbImage& image, unsigned left, unsigned top) {
    // Walks the whole canvas, not just the image's area, so stray pixels outside the placed image
    // also fail. The first wrong pixel is named with both values in hex.
    for (unsigned y = 0; y < canvas.height; ++y)
        for (unsigned x = 0; x < canvas.width; ++x) {
            const bool inside = x >= left && y >= top && x < left + image.width && y < top + image.height;
            const std::uint32_t expected = inside ? image.at(x - left, y - top) : 0;
            if (canvas.at(x, y) != expected)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                     << canvas.at(x, y) << ", expected " << expected;
        }
    return ::testing::AssertionSuccess();
}

// Images no larger than the size are copied onto a transparent size×size canvas at ((size-w)/2,
// (size-h)/2), rounded down. For example, 10x6 in 16 goes to (3, 5) and 7x5 to (4, 5). The result
// is a new bitmap even when the size already matches.
TEST(ResizeBitmap, SmallImageIsCentredUnscaledWithOffsetsRoundedDown) {
    struct Case {
        unsigned width, height, size, left, top;
    };
    const Case cases[] = {
        {10, 6, 16, 3, 5}, {7, 5, 16, 4, 5}, {16, 16, 16, 0, 0}, {1, 1, 32, 15, 15}, {15, 32, 32, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " in " << c.size);
        const ArgbImage image = numbered(c.width, c.height);
        const SharedBitmap source = bitmap_of(image);
        const SharedBitmap out = resize_bitmap(source.get(), c.size);
        EXPECT_NE(out, source);
        EXPECT_TRUE(placed_at(pixels_of(out), image, c.left, c.top));
    }
}

// Larger images are scaled so the longer side fills the size, with the shorter side keeping the
// ratio, and then centred. 200x100 in 64 becomes 64x32 at top 16. For 40x17 in 16 the height of
// 6.8 becomes 7, at top (16-7)/2 = 4. The uniform colour must be exact inside and 0 outside, with
// no blended edge pixels.
TEST(ResizeBitmap, LargeImageIsScaledKeepingItsAspectAndCentred) {
    struct Case {
        unsigned width, height, size;
        unsigned left, top, right, bottom; // the covered area, exclusive ends
    };
    const Case cases[] = {
        {200, 100, 64, 0, 16, 64, 48},
        {100, 300, 48, 16, 0, 32, 48},
        {256, 256, 48, 0, 0, 48, 48},
        {40, 17, 16, 0, 4, 16, 11}, // 17 * 16 / 40 = 6.8 rounds to 7
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " in " << c.size);
        const SharedBitmap source = bitmap_of(ArgbImage(c.width, c.height, argb(255, 10, 20, 30)));
        const ArgbImage out = pixels_of(resize_bitmap(source.get(), c.size));
        ASSERT_EQ(out.width, c.size);
        ASSERT_EQ(out.height, c.size);
        for (unsigned y = 0; y < c.size; ++y)
            for (unsigned x = 0; x < c.size; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(out.at(x, y), inside ? argb(255, 10, 20, 30) : 0u) << x << ", " << y;
            }
    }
}

// For every multiple of 16 from 16 to 256, shrinking the 256 image and expanding the 16 image must
// both give square ARGB bitmaps of that size whose centre keeps the uniform colour.
TEST(ShrinkAndExpandBitmap, GiveArgbBitmapsOfEveryIconSize) {
    const SharedBitmap large = bitmap_of(ArgbImage(256, 256, argb(255, 90, 80, 70)));
    const SharedBitmap small = bitmap_of(ArgbImage(16, 16, argb(255, 90, 80, 70)));
    for (unsigned size = 16; size <= 256; size += 16) {
        SCOPED_TRACE(size);
        for (const SharedBitmap& out : {shrink_bitmap(large.get(), size), expand_bitmap(small.get(), size)}) {
            const ArgbImage pixels = pixels_of(out);
            EXPECT_EQ(pixels.width, size);
            EXPECT_EQ(pixels.height, size);
            EXPECT_EQ(pixels.at(size / 2, size / 2), argb(255, 90, 80, 70));
        }
    }
}

// A bitmap already size×size comes back as the same shared object. Smaller ones are centred with
// offsets rounded down, as when 16x10 in 32 goes to (8, 11).
TEST(ExpandCanvasIfSmall, SameObjectWhenItFitsElseCentredWithOffsetsRoundedDown) {
    const SharedBitmap exact = bitmap_of(numbered(32, 32));
    EXPECT_EQ(expand_canvas_if_small(exact, 32), exact);

    struct Case {
        unsigned width, height, size, left, top;
    };
    const Case cases[] = {{15, 15, 32, 8, 8}, {16, 10, 32, 8, 11}, {31, 31, 32, 0, 0}, {16, 16, 64, 24, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " in " << c.size);
        const ArgbImage image = numbered(c.width, c.height);
        const SharedBitmap source = bitmap_of(image);
        const SharedBitmap out = expand_canvas_if_small(source, c.size);
        EXPECT_NE(out, source);
        EXPECT_TRUE(placed_at(pixels_of(out), image, c.left, c.top));
    }
}

// Four inputs each record one precondition report: an empty bitmap, one wider than the size, a
// non-square one at full width, and a 24-bit format. The function carries on and returns empty for
// the empty input and a non-empty bitmap for the two size cases.
TEST(ExpandCanvasIfSmall, ReportsBrokenPreconditions) {
    const std::string precondition = "[Zelk] Precondition failed. Program terminated.";
    {
        ContractRecorder recorder;
        EXPECT_TRUE(expand_canvas_if_small(SharedBitmap(), 16).empty());
        EXPECT_EQ(recorder.messages(), std::vector<std::string>{precondition});
    }
    struct Case {
        const char* name;
        unsigned width, height;
    };
    for (const Case c : {Case{"larger than the size", 20, 8}, Case{"full width but not square", 16, 8}}) {
        SCOPED_TRACE(c.name);
        ContractRecorder recorder;
        const SharedBitmap source = bitmap_of(numbered(c.width, c.height));
        const SharedBitmap out = expand_canvas_if_small(source, 16);
        EXPECT_EQ(recorder.messages(), std::vector<std::string>{precondition});
        EXPECT_FALSE(out.empty()); // it carries on
    }
    {
        ContractRecorder recorder;
        const SharedBitmap rgb(std::make_unique<Gdiplus::Bitmap>(8, 8, PixelFormat24bppRGB));
        expand_canvas_if_small(rgb, 16);
        EXPECT_EQ(recorder.messages(), std::vector<std::string>{precondition});
    }
}

// Unlike expand_canvas_if_small, the image is not centred: 48x48 in 256 sits at (0, 0), and the
// right and bottom areas stay transparent.
TEST(ExpandCanvasToRightBottom, PutsTheImageAtTheTopLeftCorner) {
    const ArgbImage image = numbered(48, 48);
    const SharedBitmap source = bitmap_of(image);
    EXPECT_TRUE(placed_at(pixels_of(expand_canvas_to_right_bottom(source.get(), 256)), image, 0, 0));
}

// A 24-bit bitmap has no alpha, so pixel (1, 0), which is never set, still comes out with alpha
// 255.
TEST(ConvertBitmapTo32bpp, RedrawsAnyFormatAsOpaqueArgb) {
    Gdiplus::Bitmap rgb(3, 2, PixelFormat24bppRGB);
    ASSERT_EQ(rgb.SetPixel(0, 0, Gdiplus::Color(255, 10, 20, 30)), Gdiplus::Ok);
    ASSERT_EQ(rgb.SetPixel(2, 1, Gdiplus::Color(255, 200, 150, 100)), Gdiplus::Ok);
    const SharedBitmap out = convert_bitmap_to_32bpp(rgb);
    const ArgbImage pixels = pixels_of(out);
    EXPECT_EQ(pixels.width, 3u);
    EXPECT_EQ(pixels.height, 2u);
    EXPECT_EQ(pixels.at(0, 0), argb(255, 10, 20, 30));
    EXPECT_EQ(pixels.at(2, 1), argb(255, 200, 150, 100));
    EXPECT_EQ(alpha_of(pixels.at(1, 0)), 255u);
}

TEST(FixAlpha, TakesTheFourthByteOfAnRgbBitmapAsAlpha) {
    // The bytes as a shell thumbnail arrives: 32-bit RGB whose fourth byte holds alpha.
    std::uint32_t words[4] = {argb(0, 1, 2, 3), argb(128, 250, 0, 0), argb(255, 0, 250, 0), argb(7, 0, 0, 250)};
    // The stride of 8 bytes is two 4-byte pixels. GDI+ leaves the fourth byte of 32bppRGB unused,
    // so the output equals the raw words, alpha 0 in the first one included, only if fix_alpha
    // reads that byte back as alpha.
    Gdiplus::Bitmap rgb(2, 2, 8, PixelFormat32bppRGB, reinterpret_cast<BYTE*>(words));
    ASSERT_EQ(rgb.GetLastStatus(), Gdiplus::Ok);
    const ArgbImage pixels = pixels_of(fix_alpha(rgb));
    EXPECT_EQ(pixels.pixels, std::vector<std::uint32_t>(std::begin(words), std::end(words)));
}

// Blending is source-over. Half-alpha red over opaque blue gives red 255*128/255 = 128 and blue
// 255*127/255 = 127. Over a transparent base the overlay pixel comes out unchanged.
TEST(OverlayBitmap, DrawsTheOverlayOverTheBase) {
    ArgbImage base(4, 1, argb(255, 0, 0, 255));
    base.at(3, 0) = 0; // transparent base pixel
    ArgbImage overlay(4, 1);
    overlay.at(1, 0) = argb(255, 255, 0, 0);
    overlay.at(2, 0) = argb(128, 255, 0, 0);
    overlay.at(3, 0) = argb(128, 255, 0, 0);
    const SharedBitmap b = bitmap_of(base);
    const SharedBitmap o = bitmap_of(overlay);
    const ArgbImage out = pixels_of(overlay_bitmap(b.get(), o.get()));
    EXPECT_EQ(out.at(0, 0), argb(255, 0, 0, 255));   // transparent overlay: base shows
    EXPECT_EQ(out.at(1, 0), argb(255, 255, 0, 0));   // opaque overlay covers
    EXPECT_EQ(out.at(2, 0), argb(255, 128, 0, 127)); // half and half
    EXPECT_EQ(out.at(3, 0), argb(128, 255, 0, 0));   // over nothing: the overlay itself
    // The inputs are untouched.
    EXPECT_EQ(read_argb_pixels(b.get()).pixels, base.pixels);
}

// Each pixel is flattened onto opaque white. A transparent pixel becomes white, half-alpha red
// keeps red 255 and gets green and blue of 255*127/255 = 127, and an opaque pixel keeps its
// colour.
TEST(RemoveTransparence, FillsEveryPixelOverTheColour) {
    ArgbImage image(3, 1);
    image.at(1, 0) = argb(128, 255, 0, 0);
    image.at(2, 0) = argb(255, 1, 2, 3);
    const SharedBitmap source = bitmap_of(image);
    const ArgbImage out = pixels_of(remove_transparence(source, Gdiplus::Color(255, 255, 255, 255)));
    EXPECT_EQ(out.at(0, 0), argb(255, 255, 255, 255));
    EXPECT_EQ(out.at(1, 0), argb(255, 255, 127, 127));
    EXPECT_EQ(out.at(2, 0), argb(255, 1, 2, 3));
}

TEST(BitmapsEqual, SameObjectSameSizeAndEveryByte) {
    const ArgbImage image = numbered(5, 4);
    const SharedBitmap a = bitmap_of(image);
    const SharedBitmap copy = bitmap_of(image);
    ArgbImage alpha_differs = image;
    // Keeps the colour bits and sets alpha to 0xFE, one step below numbered's 0xFF. bitmaps_equal,
    // which compares every byte, must therefore see a difference.
    alpha_differs.at(4, 3) = 0xFE000000 | (alpha_differs.at(4, 3) & 0xFFFFFF);
    const SharedBitmap other = bitmap_of(alpha_differs);
    const SharedBitmap wider = bitmap_of(numbered(6, 4));
    const SharedBitmap taller = bitmap_of(numbered(5, 5));

    EXPECT_TRUE(bitmaps_equal(a.get(), a.get()));
    EXPECT_TRUE(bitmaps_equal(a.get(), copy.get()));
    EXPECT_FALSE(bitmaps_equal(a.get(), other.get()));
    EXPECT_FALSE(bitmaps_equal(a.get(), wider.get()));
    EXPECT_FALSE(bitmaps_equal(a.get(), taller.get()));
}

// The colours of two fully transparent pixels are ignored. Once either pixel has any alpha, each
// colour channel must be within one of the other's, while alpha values are never compared. Each
// pair is checked both ways because the result must not depend on order, and bitmaps of different
// sizes never match.
TEST(BitmapsVisuallyEqual, ToleratesInvisibleAndOneStepDifferences) {
    struct Case {
        const char* name;
        std::uint32_t left, right;
        bool equal;
    };
    const Case cases[] = {
        {"identical", argb(200, 1, 2, 3), argb(200, 1, 2, 3), true},
        {"both fully transparent, colours differ", argb(0, 255, 0, 0), argb(0, 0, 0, 255), true},
        {"one barely visible", argb(0, 255, 0, 0), argb(1, 0, 0, 255), false},
        {"each colour off by one, alpha not compared", argb(10, 100, 100, 100), argb(250, 101, 99, 101), true},
        {"one colour off by two", argb(255, 100, 100, 100), argb(255, 100, 102, 100), false},
        {"only alpha differs", argb(255, 9, 9, 9), argb(1, 9, 9, 9), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArgbImage left = numbered(3, 3);
        ArgbImage right = left;
        left.at(1, 2) = c.left;
        right.at(1, 2) = c.right;
        const SharedBitmap a = bitmap_of(left);
        const SharedBitmap b = bitmap_of(right);
        EXPECT_EQ(bitmaps_visually_equal(a.get(), b.get()), c.equal);
        EXPECT_EQ(bitmaps_visually_equal(b.get(), a.get()), c.equal);
    }
    const SharedBitmap a = bitmap_of(ArgbImage(3, 3));
    const SharedBitmap b = bitmap_of(ArgbImage(3, 4));
    EXPECT_TRUE(bitmaps_visually_equal(a.get(), a.get()));
    EXPECT_FALSE(bitmaps_visually_equal(a.get(), b.get()));
}

// Each comparison given a 24-bit bitmap records one contract report and returns instead of ending
// the test, so three calls give three reports.
TEST(BitmapComparisons, ReportNonArgbBitmaps) {
    ContractRecorder recorder;
    Gdiplus::Bitmap rgb(4, 4, PixelFormat24bppRGB);
    const SharedBitmap argb_bitmap = bitmap_of(ArgbImage(4, 4));
    bitmaps_equal(rgb, argb_bitmap.get());
    bitmaps_visually_equal(argb_bitmap.get(), rgb);
    partial_bitmap_checksum(rgb);
    EXPECT_EQ(recorder.count(), 3u);
}

// The sum adds pixel words at a step of width/2, never less than 1, over the pixels as one flat
// sequence, so an odd width like 5 steps across rows. The total wraps modulo 2^32, so 0xFFFFFFF0 +
// 0x20 = 0x10.
TEST(PartialBitmapChecksum, SumsEveryHalfWidthStepWrapping) {
    struct Case {
        const char* name;
        unsigned width, height;
        std::vector<std::uint32_t> words;
        std::uint32_t sum;
    };
    const Case cases[] = {
        {"step 2 over two rows", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 1 + 3 + 5 + 7},
        {"odd width 5: step 2 crosses rows", 5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1 + 3 + 5 + 7 + 9},
        {"width 3: step 1", 3, 1, {1, 2, 4}, 7},
        {"width 1: step 1, not 0", 1, 3, {1, 10, 100}, 111},
        {"wraps at 32 bits", 2, 2, {0xFFFFFFF0u, 0, 0x20, 0}, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArgbImage image(c.width, c.height);
        image.pixels = c.words;
        const SharedBitmap bitmap = bitmap_of(image);
        EXPECT_EQ(partial_bitmap_checksum(bitmap.get()), c.sum);
    }
}

TEST(BitmapSharing, ThreadsReadOneBitmapAtOnce) {
    // Records hand one bitmap to several threads; reading its pixels from all of them
    // at once must work (GDI+ refuses a second lock of the same bitmap).
    const SharedBitmap shared = bitmap_of(numbered(256, 256));
    const std::uint32_t expected = partial_bitmap_checksum(shared.get());
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, copy = shared] {
            for (int i = 0; i < 500; ++i) {
                try {
                    if (partial_bitmap_checksum(copy.get()) != expected || !bitmaps_equal(copy.get(), shared.get()))
                        ++failures;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace zelk
