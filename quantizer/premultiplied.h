// Colours as the eye meets them over a background: each channel weighted by
// the colour's alpha. Two colours that differ only where they are nearly
// transparent lie close together here, and a palette entry that stands for
// translucent pixels is judged by what it adds to the picture. The
// refinement and the dithering measure distances in this space.
#pragma once

#include <cstdint>

namespace pigmo::quantizer {

// R·A, G·A, B·A and A·255 of a straight-alpha colour: the four on one scale
// (0 to 65,025), exact integers, so that distances have no rounding at all
// and two different colours of alpha above 0 never share a point.
struct Premultiplied {
    std::int32_t alpha = 0;
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;
};

constexpr std::int32_t kPremultipliedMost = 255 * 255;

// `argb` is packed ARGB, alpha in the top byte.
constexpr Premultiplied PremultipliedOf(std::uint32_t argb) {
    const auto a = static_cast<std::int32_t>(argb >> 24);
    const auto r = static_cast<std::int32_t>((argb >> 16) & 0xFF);
    const auto g = static_cast<std::int32_t>((argb >> 8) & 0xFF);
    const auto b = static_cast<std::int32_t>(argb & 0xFF);
    return {a * 255, r * a, g * a, b * a};
}

// At most 4 × 65,025², well inside 64 bits.
constexpr std::int64_t SquaredDistance(const Premultiplied& p, const Premultiplied& q) {
    const std::int64_t a = p.alpha - q.alpha, r = p.red - q.red, g = p.green - q.green, b = p.blue - q.blue;
    return a * a + r * r + g * g + b * b;
}

}  // namespace pigmo::quantizer
