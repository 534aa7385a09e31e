/*
 * For every named bitmap in the table, checks that make_bitmap_from_resourcex loads a square ARGB
 * bitmap of the expected size with both opaque and fully transparent pixels, and that each call
 * returns a distinct bitmap. For an unknown name it swaps in capturing handlers for the error box
 * and the assertion report, so that one shared list records the order of events. The box comes
 * first, then the "Impossible code path" report, and the call returns an empty bitmap.
 */
#include "core/bitmap_helper.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/argb_image.h"
#include "core/assertion_report.h"
#include "core/message_box.h"
#include "core/string_helper.h"

namespace zelk {
namespace {

TEST(ImageTable, HoldsEveryNamedImageAsArgbOfItsSize) {
    struct Case {
        const wchar_t* name;
        unsigned size;
    };
    // Names ending in a number give that number as the side length; the others are 16 pixels
    // square.
    const Case cases[] = {
        {L"ascending", 16}, {L"ascending32", 32}, {L"descending", 16}, {L"descending32", 32},
        {L"up16", 16},      {L"up32", 32},        {L"up48", 48},       {L"up64", 64},
        {L"current16", 16}, {L"current32", 32},   {L"current48", 48},  {L"current64", 64},
        {L"waiting", 16},   {L"monitoring_off", 16}, {L"subdirectories_tracked", 16},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE wants narrow text, so the wide name goes through to_utf8.
        SCOPED_TRACE(to_utf8(c.name));
        const SharedBitmap image = make_bitmap_from_resourcex(c.name);
        // ASSERT leaves the whole test, not only this case, at the first image that fails to load.
        ASSERT_FALSE(image.empty());
        EXPECT_TRUE(is_argb(image.get()));
        const ArgbImage pixels = read_argb_pixels(image.get());
        EXPECT_EQ(pixels.width, c.size);
        EXPECT_EQ(pixels.height, c.size);
        // A drawing on a transparent background: both kinds of pixel occur.
        EXPECT_TRUE(std::any_of(pixels.pixels.begin(), pixels.pixels.end(), [](auto p) { return alpha_of(p) == 255; }));
        EXPECT_TRUE(std::any_of(pixels.pixels.begin(), pixels.pixels.end(), [](auto p) { return alpha_of(p) == 0; }));
        // Each call gives a new bitmap of its own.
        EXPECT_NE(make_bitmap_from_resourcex(c.name), image);
    }
}

TEST(ImageTable, MissingNameShowsTheErrorBoxThenFailsTheContract) {
    std::vector<std::wstring> events;
    // Both setters return the handler they replace, so it can be put back.
    const auto previous_box = set_error_box_handler([&](const std::wstring& caption, const std::wstring& text) {
        events.push_back(L"box: " + caption + L" | " + text);
    });
    const auto previous_report = set_assertion_report_handler([&](const std::string& message, const std::string&) {
        events.push_back(L"report: " + from_utf8(message));
    });

    // "up17" names no entry in the table.
    const SharedBitmap missing = make_bitmap_from_resourcex(L"up17");

    // The handlers are restored before any expectation and before events goes out of scope, so no
    // handler refers to the local vector afterwards.
    set_assertion_report_handler(previous_report);
    set_error_box_handler(previous_box);
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(events, (std::vector<std::wstring>{
                          L"box: [Zelk] Error | Resource bitmap \"up17\" not found.",
                          L"report: [Zelk] Impossible code path. Program terminated.",
                      }));
}

} // namespace
} // namespace zelk
