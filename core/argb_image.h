#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/gdiplus_headers.h"

namespace zelk {

// A plain 32-bit ARGB pixel buffer: 0xAARRGGBB words (GDI+'s PixelFormat32bppARGB
// in memory), straight alpha, rows top-down without padding. The bitmap operations
// work on these and use GDI+ only to read and make bitmaps.
struct ArgbImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint32_t> pixels;

    ArgbImage() = default;
    ArgbImage(unsigned w, unsigned h, std::uint32_t fill = 0)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

    std::uint32_t& at(unsigned x, unsigned y) { return pixels[static_cast<size_t>(y) * width + x]; }
    std::uint32_t at(unsigned x, unsigned y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

constexpr std::uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
constexpr unsigned alpha_of(std::uint32_t p) { return p >> 24; }
constexpr unsigned red_of(std::uint32_t p) { return (p >> 16) & 0xFF; }
constexpr unsigned green_of(std::uint32_t p) { return (p >> 8) & 0xFF; }
constexpr unsigned blue_of(std::uint32_t p) { return p & 0xFF; }

// The bitmap's pixels as ARGB words; GDI+ converts from any pixel format (formats
// without alpha read as opaque). Throws GdiplusError. Several threads may read one
// bitmap at once through these functions (GDI+ alone refuses a second lock); code
// that locks the bits of a shared bitmap itself should read through here instead.
ArgbImage read_argb_pixels(Gdiplus::Bitmap& bitmap);

// The bitmap's 32-bit words as stored, without conversion: for an RGB bitmap whose
// fourth byte really holds alpha. Throws GdiplusError.
ArgbImage read_raw_32bpp_pixels(Gdiplus::Bitmap& bitmap);

// A new ARGB bitmap holding the pixels. Throws GdiplusError.
std::unique_ptr<Gdiplus::Bitmap> make_argb_bitmap(const ArgbImage& image);

// "32 bits per pixel with alpha".
bool is_argb(Gdiplus::Bitmap& bitmap);

} // namespace zelk
