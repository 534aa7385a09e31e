#pragma once

#include "core/argb_image.h"

namespace zelk {

// Scales an ARGB image to width × height with a separable Catmull-Rom cubic filter.
// Colour is filtered premultiplied by alpha, so transparent surroundings leave no dark
// fringe. When shrinking, the kernel is widened by the scale factor so that every
// source pixel contributes in proportion to the area it covers (no aliasing when 256
// becomes 16). A uniform image stays uniform; the same size returns the same pixels.
// An empty source or target gives an empty image of the target size.
ArgbImage resample_bicubic(const ArgbImage& source, unsigned width, unsigned height);

} // namespace zelk
