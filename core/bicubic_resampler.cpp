#include "core/bicubic_resampler.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelk {

namespace {

// Keys' cubic convolution with a = -0.5 (Catmull-Rom): interpolating, support 2.
double cubic(double x) {
    x = std::fabs(x);
    if (x < 1.0)
        return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0)
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

struct Tap {
    unsigned index;
    float weight;
};

// For each target pixel along one axis, the source pixels and their normalised weights.
// Pixel i covers [i, i + 1); its centre is i + 0.5. Indices beyond the edge repeat it.
std::vector<std::vector<Tap>> make_taps(unsigned source, unsigned target) {
    const double scale = static_cast<double>(source) / target;
    const double widen = std::max(1.0, scale);
    const double reach = 2.0 * widen;
    std::vector<std::vector<Tap>> taps(target);
    std::vector<double> weights(source);
    for (unsigned i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * scale;
        const long first = static_cast<long>(std::floor(centre - reach - 0.5));
        const long last = static_cast<long>(std::ceil(centre + reach - 0.5));
        std::fill(weights.begin(), weights.end(), 0.0);
        double sum = 0.0;
        unsigned low = source, high = 0;
        for (long j = first; j <= last; ++j) {
            const double w = cubic((j + 0.5 - centre) / widen);
            if (w == 0.0)
                continue;
            const unsigned k = static_cast<unsigned>(std::clamp<long>(j, 0, static_cast<long>(source) - 1));
            weights[k] += w;
            sum += w;
            low = std::min(low, k);
            high = std::max(high, k);
        }
        for (unsigned k = low; k <= high && k < source; ++k)
            if (weights[k] != 0.0)
                taps[i].push_back({k, static_cast<float>(weights[k] / sum)});
    }
    return taps;
}

using Premultiplied = std::array<float, 4>; // a, r·a, g·a, b·a on the 0..255 scale

Premultiplied premultiply(std::uint32_t p) {
    const float a = static_cast<float>(alpha_of(p));
    const float f = a / 255.0f;
    return {a, red_of(p) * f, green_of(p) * f, blue_of(p) * f};
}

std::uint32_t unpremultiply(const Premultiplied& v) {
    const float a = std::clamp(v[0], 0.0f, 255.0f);
    const unsigned alpha = static_cast<unsigned>(std::lround(a));
    if (alpha == 0)
        return 0;
    // Negative lobes can push a colour past its alpha or below zero; clamp before
    // dividing so that a faint edge pixel never turns into a bright or dark speck.
    auto channel = [a](float c) {
        return static_cast<unsigned>(std::lround(std::clamp(c, 0.0f, a) * 255.0f / a));
    };
    return argb(alpha, channel(v[1]), channel(v[2]), channel(v[3]));
}

} // namespace

ArgbImage resample_bicubic(const ArgbImage& source, unsigned width, unsigned height) {
    ArgbImage target(width, height);
    if (source.pixels.empty() || target.pixels.empty())
        return target;
    if (width == source.width && height == source.height)
        return source;

    const auto columns = make_taps(source.width, width);
    const auto rows = make_taps(source.height, height);

    // Horizontal pass: source rows, target columns. Rows are premultiplied one at a
    // time, so a large photo needs no second full-size buffer.
    std::vector<Premultiplied> row(source.width);
    std::vector<Premultiplied> middle(static_cast<size_t>(width) * source.height);
    for (unsigned y = 0; y < source.height; ++y) {
        const std::uint32_t* pixels = &source.pixels[static_cast<size_t>(y) * source.width];
        std::transform(pixels, pixels + source.width, row.begin(), premultiply);
        for (unsigned x = 0; x < width; ++x) {
            Premultiplied sum{};
            for (const Tap& t : columns[x])
                for (int c = 0; c < 4; ++c)
                    sum[c] += row[t.index][c] * t.weight;
            middle[static_cast<size_t>(y) * width + x] = sum;
        }
    }
    // Vertical pass.
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            Premultiplied sum{};
            for (const Tap& t : rows[y])
                for (int c = 0; c < 4; ++c)
                    sum[c] += middle[static_cast<size_t>(t.index) * width + x][c] * t.weight;
            target.at(x, y) = unpremultiply(sum);
        }
    }
    return target;
}

} // namespace zelk
