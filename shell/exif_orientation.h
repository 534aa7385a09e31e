#pragma once

#include "core/gdiplus_headers.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zelk {

// The orientation tag (0x0112) decides how a picture is turned upright.
inline constexpr PROPID orientation_tag = 0x0112;

// The orientation from the picture's own property list: none when it offers no
// list, has no such tag, or the first one's value is not exactly 2 bytes long.
// Otherwise the value's first byte.
std::optional<unsigned> property_orientation(Gdiplus::Image& image);

// The same rule read from the Exif (APP1) segment of JPEG bytes, the value read in
// the TIFF header's byte order. A damaged or truncated header means none.
std::optional<unsigned> jpeg_exif_orientation(const std::uint8_t* bytes, std::size_t length);

// Turns the image by an orientation value: 2 to 8 rotate clockwise and flip after
// the rotation; anything else leaves it as it is. Throws GdiplusError.
void apply_orientation(Gdiplus::Image& image, unsigned orientation);

} // namespace zelk
