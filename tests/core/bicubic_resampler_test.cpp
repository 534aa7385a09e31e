#include "core/bicubic_resampler.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace zelk {
namespace {

unsigned grey_of(std::uint32_t p) {
    return red_of(p);
}

ArgbImage vertical_edge(unsigned size, unsigned dark, unsigned light) {
    ArgbImage image(size, size);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const unsigned v = x < size / 2 ? dark : light;
            image.at(x, y) = argb(255, v, v, v);
        }
    return image;
}

TEST(BicubicResampler, GivesExactlyTheRequestedSize) {
    const ArgbImage large(256, 256, argb(255, 1, 2, 3));
    const ArgbImage small(16, 16, argb(255, 1, 2, 3));
    for (unsigned size = 16; size <= 256; size += 16) {
        SCOPED_TRACE(size);
        for (const ArgbImage* source : {&large, &small}) {
            const ArgbImage out = resample_bicubic(*source, size, size);
            EXPECT_EQ(out.width, size);
            EXPECT_EQ(out.height, size);
            EXPECT_EQ(out.pixels.size(), size_t{size} * size);
        }
    }
    const ArgbImage wide = resample_bicubic(large, 64, 32);
    EXPECT_EQ(wide.width, 64u);
    EXPECT_EQ(wide.height, 32u);
}

TEST(BicubicResampler, UniformColourStaysUniform) {
    struct Case {
        unsigned from_w, from_h, to_w, to_h;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {256, 256, 48, 48, argb(255, 200, 100, 50)},
        {256, 256, 16, 16, argb(77, 128, 10, 200)}, // semi-transparent keeps its colour
        {16, 16, 80, 80, argb(255, 17, 240, 99)},
        {48, 48, 112, 112, argb(3, 255, 0, 255)},
        {100, 37, 23, 61, argb(128, 1, 254, 127)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from_w << "x" << c.from_h << " -> " << c.to_w << "x" << c.to_h);
        const ArgbImage out = resample_bicubic(ArgbImage(c.from_w, c.from_h, c.colour), c.to_w, c.to_h);
        for (std::uint32_t p : out.pixels)
            ASSERT_EQ(p, c.colour);
    }
}

TEST(BicubicResampler, SameSizeKeepsThePixels) {
    ArgbImage image(5, 3);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = argb(static_cast<unsigned>(i * 17), static_cast<unsigned>(i), 2, 3);
    EXPECT_EQ(resample_bicubic(image, 5, 3).pixels, image.pixels);
}

TEST(BicubicResampler, SharpEdgeRingsOnlySlightly) {
    // A step from 64 to 192: the cubic's negative lobes overshoot a little (about 7%
    // of the step when enlarging, less when shrinking), never by more than 8%.
    const unsigned dark = 64, light = 192, bound = 10;
    struct Case {
        unsigned from, to;
    };
    for (const Case c : {Case{256, 48}, Case{256, 16}, Case{100, 16}, Case{32, 96}, Case{16, 256}}) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        const ArgbImage out = resample_bicubic(vertical_edge(c.from, dark, light), c.to, c.to);
        unsigned low = 255, high = 0;
        for (std::uint32_t p : out.pixels) {
            low = std::min(low, grey_of(p));
            high = std::max(high, grey_of(p));
            ASSERT_EQ(alpha_of(p), 255u);
        }
        EXPECT_GE(low + bound, dark);
        EXPECT_LE(high, light + bound);
        // The edge stays an edge: flat far from it on both sides.
        EXPECT_EQ(grey_of(out.at(0, 0)), dark);
        EXPECT_EQ(grey_of(out.at(c.to - 1, c.to - 1)), light);
    }
}

TEST(BicubicResampler, TransparentSurroundingsLeaveNoDarkFringe) {
    // An opaque red square on fully transparent black: every pixel that shows any
    // alpha after scaling is still red, however faint.
    for (const unsigned to : {16u, 23u, 48u, 200u}) {
        SCOPED_TRACE(to);
        ArgbImage image(64, 64);
        for (unsigned y = 20; y < 44; ++y)
            for (unsigned x = 20; x < 44; ++x)
                image.at(x, y) = argb(255, 255, 0, 0);
        const ArgbImage out = resample_bicubic(image, to, to);
        unsigned partly_transparent = 0;
        for (std::uint32_t p : out.pixels) {
            if (alpha_of(p) == 0)
                continue;
            if (alpha_of(p) < 255)
                ++partly_transparent;
            ASSERT_EQ(red_of(p), 255u) << std::hex << p;
            ASSERT_EQ(green_of(p), 0u) << std::hex << p;
            ASSERT_EQ(blue_of(p), 0u) << std::hex << p;
        }
        EXPECT_GT(partly_transparent, 0u); // the edge really was blended
    }
}

TEST(BicubicResampler, ShrinkingByLargeFactorsAveragesTheArea) {
    // A one-pixel checkerboard is grey at 1/16 (a point-sampling filter gives black,
    // white or moiré), and a one-pixel line keeps its share of the light.
    ArgbImage board(256, 256);
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 256; ++x)
            board.at(x, y) = (x + y) % 2 ? argb(255, 255, 255, 255) : argb(255, 0, 0, 0);
    for (const unsigned to : {16u, 48u}) {
        SCOPED_TRACE(to);
        for (std::uint32_t p : resample_bicubic(board, to, to).pixels) {
            ASSERT_GE(grey_of(p), 124u);
            ASSERT_LE(grey_of(p), 131u);
        }
    }

    ArgbImage line(256, 256, argb(255, 0, 0, 0));
    for (unsigned y = 0; y < 256; ++y)
        line.at(135, y) = argb(255, 255, 255, 255);
    const ArgbImage out = resample_bicubic(line, 16, 16);
    unsigned row_sum = 0;
    for (unsigned x = 0; x < 16; ++x)
        row_sum += grey_of(out.at(x, 8));
    // 255 spread over 16 target columns of 16 source pixels each: about 16 in total.
    EXPECT_GE(row_sum, 12u);
    EXPECT_LE(row_sum, 20u);
}

TEST(BicubicResampler, EmptySourceGivesTransparentImageOfTheTargetSize) {
    const ArgbImage none = resample_bicubic(ArgbImage(), 16, 16);
    EXPECT_EQ(none.width, 16u);
    EXPECT_EQ(std::count(none.pixels.begin(), none.pixels.end(), 0u), 256);
    EXPECT_TRUE(resample_bicubic(ArgbImage(4, 4, 0xFFFFFFFF), 0, 0).pixels.empty());
}

} // namespace
} // namespace zelk
