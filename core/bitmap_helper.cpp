/*
 * Every bitmap operation here reads the GDI+ bitmap into an ArgbImage of straight-alpha pixel
 * words, works on that buffer with local helpers (bicubic resampling, unscaled placement,
 * source-over blending), and wraps the result as a new SharedBitmap through make_argb_bitmap. The
 * comparisons and the checksum read pixels the same way but return values. Only
 * expand_canvas_if_small can hand back its input itself.
 */
#include "core/bitmap_helper.h"

#include <shlwapi.h>

#include <algorithm>
#include <cmath>

#include "core/argb_image.h"
#include "core/bicubic_resampler.h"
#include "core/com_ptr.h"
#include "core/contract.h"
#include "core/gdiplus_error.h"
#include "core/message_box.h"
#include "core/ui_strings.h"

namespace zelk {

namespace {

SharedBitmap to_shared(const ArgbImage& image) {
    return SharedBitmap(make_argb_bitmap(image));
}

// Source-over of one straight-alpha pixel onto another.
std::uint32_t blend_over(std::uint32_t under, std::uint32_t over) {
    const unsigned oa = alpha_of(over);
    if (oa == 255)
        return over;
    if (oa == 0)
        return under;
    const unsigned ua = alpha_of(under);
    // Alpha and premultiplied colours on the 0..255² scale.
    const unsigned out_a = oa * 255 + ua * (255 - oa);
    auto channel = [&](unsigned o, unsigned u) {
        const unsigned premultiplied = o * oa * 255 + u * ua * (255 - oa);
        // Rounded division by out_a turns the premultiplied sum back into straight colour; out_a
        // is at least 255 here because oa is at least 1.
        return (premultiplied + out_a / 2) / out_a;
    };
    return argb((out_a + 127) / 255, channel(red_of(over), red_of(under)), channel(green_of(over), green_of(under)),
                channel(blue_of(over), blue_of(under)));
}

// Draws the image unscaled at (left, top) onto the canvas, clipped to it, replacing
// what was there (the canvas is transparent where this is used).
void place(ArgbImage& canvas, const ArgbImage& image, unsigned left, unsigned top) {
    // Both loops also stop at the canvas edge, so an image larger than the canvas is cut rather
    // than written out of bounds.
    for (unsigned y = 0; y < image.height && top + y < canvas.height; ++y)
        for (unsigned x = 0; x < image.width && left + x < canvas.width; ++x)
            canvas.at(left + x, top + y) = image.at(x, y);
}

void draw_over(ArgbImage& canvas, const ArgbImage& image) {
    // Only the overlap from the top-left corner is blended; any part of the overlay beyond the
    // canvas is dropped.
    for (unsigned y = 0; y < std::min(image.height, canvas.height); ++y)
        for (unsigned x = 0; x < std::min(image.width, canvas.width); ++x)
            canvas.at(x, y) = blend_over(canvas.at(x, y), image.at(x, y));
}

ArgbImage centred(const ArgbImage& image, unsigned size) {
    ArgbImage canvas(size, size);
    // Offsets round down: on a 16 canvas, a 15 × 16 image lands at (0, 0) and a 10 × 6 one at (3,
    // 5). A side longer than the size gets offset 0 and is clipped by place.
    place(canvas, image, (size - std::min(image.width, size)) / 2, (size - std::min(image.height, size)) / 2);
    return canvas;
}

// Compares the pixel words of two ARGB bitmaps of one size with the predicate.
template <class Match>
bool same_size_and_pixels(Gdiplus::Bitmap& a, Gdiplus::Bitmap& b, Match match) {
    if (&a == &b)
        return true;
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    const ArgbImage pa = read_argb_pixels(a);
    const ArgbImage pb = read_argb_pixels(b);
    return std::equal(pa.pixels.begin(), pa.pixels.end(), pb.pixels.begin(), match);
}

bool within_one(unsigned x, unsigned y) {
    return (x > y ? x - y : y - x) <= 1;
}

} // namespace

SharedBitmap resize_bitmap(Gdiplus::Bitmap& image, unsigned size) {
    ArgbImage pixels = read_argb_pixels(image);
    // Only an image with a side above the size is scaled, its longer side to the size: 200 × 100
    // at size 64 gives 64 × 32, which is then centred at (0, 16).
    if (pixels.width > size || pixels.height > size) {
        const unsigned longer = std::max(pixels.width, pixels.height);
        auto scaled = [&](unsigned side) {
            // The floor of 1 keeps a very thin side, such as 1 of 1000 scaled to 16, from becoming
            // zero.
            return std::max(1u, static_cast<unsigned>(std::lround(static_cast<double>(side) * size / longer)));
        };
        pixels = resample_bicubic(pixels, scaled(pixels.width), scaled(pixels.height));
    }
    return to_shared(centred(pixels, size));
}

SharedBitmap shrink_bitmap(Gdiplus::Bitmap& image, unsigned size) {
    return to_shared(resample_bicubic(read_argb_pixels(image), size, size));
}

SharedBitmap expand_bitmap(Gdiplus::Bitmap& image, unsigned size) {
    return to_shared(resample_bicubic(read_argb_pixels(image), size, size));
}

SharedBitmap expand_canvas_if_small(const SharedBitmap& bitmap, unsigned size) {
    if (!ZELK_PRECONDITION(!bitmap.empty()))
        return {};
    Gdiplus::Bitmap& image = bitmap.get();
    const unsigned width = image.GetWidth();
    const unsigned height = image.GetHeight();
    ZELK_PRECONDITION(is_argb(image));
    ZELK_PRECONDITION(width <= size && height <= size);
    ZELK_PRECONDITION(std::max(width, height) != size || width == height);
    // This returns the input itself, not a copy, so the caller shares the same bitmap.
    if (width == size && height == size)
        return bitmap;
    return to_shared(centred(read_argb_pixels(image), size));
}

SharedBitmap expand_canvas_to_right_bottom(Gdiplus::Bitmap& image, unsigned size) {
    ArgbImage canvas(size, size);
    // place clips, so a source larger than the size loses its right and bottom parts.
    place(canvas, read_argb_pixels(image), 0, 0);
    return to_shared(canvas);
}

SharedBitmap convert_bitmap_to_32bpp(Gdiplus::Bitmap& image) {
    return to_shared(read_argb_pixels(image));
}

SharedBitmap fix_alpha(Gdiplus::Bitmap& bitmap) {
    return to_shared(read_raw_32bpp_pixels(bitmap));
}

SharedBitmap overlay_bitmap(Gdiplus::Bitmap& base, Gdiplus::Bitmap& overlay) {
    ArgbImage canvas = read_argb_pixels(base);
    draw_over(canvas, read_argb_pixels(overlay));
    return to_shared(canvas);
}

SharedBitmap remove_transparence(const SharedBitmap& bitmap, Gdiplus::Color colour) {
    if (!ZELK_PRECONDITION(!bitmap.empty()))
        return {};
    const ArgbImage image = read_argb_pixels(bitmap.get());
    // The OR forces the fill opaque whatever the colour's own alpha, so every pixel blended over
    // it ends with alpha 255.
    ArgbImage canvas(image.width, image.height, colour.GetValue() | 0xFF000000u);
    draw_over(canvas, image);
    return to_shared(canvas);
}

bool bitmaps_equal(Gdiplus::Bitmap& a, Gdiplus::Bitmap& b) {
    ZELK_PRECONDITION(is_argb(a) && is_argb(b));
    return same_size_and_pixels(a, b, std::equal_to<std::uint32_t>());
}

bool bitmaps_visually_equal(Gdiplus::Bitmap& a, Gdiplus::Bitmap& b) {
    ZELK_PRECONDITION(is_argb(a) && is_argb(b));
    return same_size_and_pixels(a, b, [](std::uint32_t p, std::uint32_t q) {
        // Two fully transparent pixels match whatever their colours. Otherwise alpha is ignored,
        // and only a difference above 1 in a colour channel breaks the match.
        if (p == q || (alpha_of(p) == 0 && alpha_of(q) == 0))
            return true;
        return within_one(red_of(p), red_of(q)) && within_one(green_of(p), green_of(q)) &&
               within_one(blue_of(p), blue_of(q));
    });
}

std::uint32_t partial_bitmap_checksum(Gdiplus::Bitmap& bitmap) {
    ZELK_PRECONDITION(is_argb(bitmap));
    const ArgbImage pixels = read_argb_pixels(bitmap);
    // A step of width / 2 is 0 for a bitmap one pixel wide and would never end.
    const size_t step = std::max(1u, pixels.width / 2);
    std::uint32_t sum = 0;
    // Unsigned addition wraps; for example, a 4 × 2 bitmap has step 2 and sums indices 0, 2, 4 and
    // 6.
    for (size_t i = 0; i < pixels.pixels.size(); i += step)
        sum += pixels.pixels[i];
    return sum;
}

SharedBitmap make_bitmap_from_resourcex(std::wstring_view name) {
    const std::wstring key(name);
    const HMODULE module = ::GetModuleHandleW(nullptr);
    // An empty name skips the search and takes the not-found path.
    const HRSRC found = key.empty() ? nullptr : ::FindResourceW(module, key.c_str(), RT_RCDATA);
    const HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data) {
        show_error_box(UIStrings::make_title(L"Error"), L"Resource bitmap \"" + key + L"\" not found.");
        ZELK_FAIL();
        return {};
    }
    // The stream holds its own copy of the bytes; the decoded bitmap goes before it.
    const ComPtr<IStream> stream(
        ::SHCreateMemStream(static_cast<const BYTE*>(data), ::SizeofResource(module, found)));
    if (!stream)
        throw GdiplusError(Gdiplus::OutOfMemory, "SHCreateMemStream");
    const std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream.get()));
    if (!decoded)
        throw GdiplusError(Gdiplus::OutOfMemory, "Bitmap::FromStream");
    check_gdiplus(decoded->GetLastStatus(), "Bitmap::FromStream");
    // The pixels are copied into a new bitmap, so the result refers neither to the stream nor to
    // the decoded image.
    return to_shared(read_argb_pixels(*decoded));
}

} // namespace zelk
