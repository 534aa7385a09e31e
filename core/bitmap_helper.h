#pragma once

#include <cstdint>
#include <string_view>

#include "core/gdiplus_headers.h"
#include "core/shared_gcroot.h"

namespace zelk {

using SharedBitmap = SharedGcroot<Gdiplus::Bitmap>;

// Operations over 32-bit ARGB bitmaps. Each returns a new bitmap unless it says
// otherwise, and throws GdiplusError when GDI+ cannot read or make one. Scaling uses
// our own bicubic resampler (bicubic_resampler.h), not GDI+'s.

// A new size × size ARGB bitmap: an image no larger than the size both ways is centred
// unscaled; a larger one is scaled down keeping its aspect ratio, then centred.
// Offsets round down.
SharedBitmap resize_bitmap(Gdiplus::Bitmap& image, unsigned size);
// A larger square image scaled down to size × size.
SharedBitmap shrink_bitmap(Gdiplus::Bitmap& image, unsigned size);
// A smaller square image scaled up to size × size.
SharedBitmap expand_bitmap(Gdiplus::Bitmap& image, unsigned size);

// The bitmap itself when it is already size × size; otherwise a new transparent
// size × size canvas with the image unscaled at ((size − w) / 2, (size − h) / 2),
// rounded down. Preconditions: not empty, ARGB, no side larger than the size, square
// when its larger side equals the size. An empty bitmap gives an empty result.
SharedBitmap expand_canvas_if_small(const SharedBitmap& bitmap, unsigned size);
// A transparent size × size canvas with the image unscaled at its top-left corner.
SharedBitmap expand_canvas_to_right_bottom(Gdiplus::Bitmap& image, unsigned size);

// Any image redrawn into an ARGB bitmap of the same size.
SharedBitmap convert_bitmap_to_32bpp(Gdiplus::Bitmap& image);
// A 32-bit RGB bitmap whose fourth byte really is alpha, as ARGB with that alpha.
SharedBitmap fix_alpha(Gdiplus::Bitmap& bitmap);
// The overlay drawn over the base (source-over), at the top-left corner, unscaled.
SharedBitmap overlay_bitmap(Gdiplus::Bitmap& base, Gdiplus::Bitmap& overlay);
// The bitmap drawn over an opaque fill of the colour: no pixel stays transparent. Only
// image lists of Windows before 5.1 needed this; an empty bitmap gives an empty result.
SharedBitmap remove_transparence(const SharedBitmap& bitmap, Gdiplus::Color colour);

// True for the same object; false for different sizes; otherwise true when every byte
// of pixel data is equal. Precondition: both ARGB.
bool bitmaps_equal(Gdiplus::Bitmap& a, Gdiplus::Bitmap& b);
// Like bitmaps_equal, but two pixels also match when both are fully transparent, or
// when red, green and blue each differ by at most 1 (alpha then not compared).
// Precondition: both ARGB.
bool bitmaps_visually_equal(Gdiplus::Bitmap& a, Gdiplus::Bitmap& b);
// The wrapping 32-bit sum of the pixel words at indices 0, s, 2s, … below width ×
// height (row-major), with s = max(1, width / 2). Precondition: ARGB.
std::uint32_t partial_bitmap_checksum(Gdiplus::Bitmap& bitmap);

// A new copy of the named image of the embedded image table (an RCDATA resource of the
// program holding a PNG). A missing name shows the error box "Resource bitmap "<name>"
// not found.", fails a contract check and gives an empty bitmap.
SharedBitmap make_bitmap_from_resourcex(std::wstring_view name);

} // namespace zelk
