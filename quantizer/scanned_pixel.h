// How the quantizer reads one source pixel: whether it is counted, the
// alpha it is counted with, and the cell it falls in. The histogram and the
// pixel mapping both read pixels through this one function, so they always
// agree on a pixel's cell and packed colour.
#pragma once

#include <cstdint>

#include "quantizer/cell_histogram.h"
#include "quantizer/pixel_rows.h"

namespace pigmo::quantizer {

// The alpha a counted pixel (alpha above the threshold) is recorded with:
// A + A mod 70, saturating at 255; 255 itself is kept.
constexpr std::uint8_t AdjustedAlpha(std::uint8_t alpha) {
    if (alpha == 255) return 255;
    const int adjusted = alpha + alpha % kAlphaModulus;
    return static_cast<std::uint8_t>(adjusted > 255 ? 255 : adjusted);
}

struct ScannedPixel {
    // Packed ARGB with the adjusted alpha when counted, the own alpha when not.
    std::uint32_t color;
    int cell;  // CellIndex of the four coordinates, the alpha one from `color`
    bool counted;
};

// Where a pixel's red and blue bytes lie; green is always at 1, alpha at 3.
struct ChannelOffsets {
    int red;
    int blue;
};

inline ChannelOffsets OffsetsOf(const PixelRows& rows) { return {rows.RedAt(), rows.BlueAt()}; }

// `pixel` points at a pixel's four bytes, laid out as `at` says.
inline ScannedPixel ScanPixel(const std::uint8_t* pixel, ChannelOffsets at, int alphaThreshold) {
    const std::uint32_t blue = pixel[at.blue];
    const std::uint32_t green = pixel[1];
    const std::uint32_t red = pixel[at.red];
    std::uint32_t alpha = pixel[3];
    const bool counted = static_cast<int>(alpha) > alphaThreshold;
    if (counted) alpha = AdjustedAlpha(static_cast<std::uint8_t>(alpha));
    const int cell = CellIndex(CellCoordinate(static_cast<int>(alpha)), CellCoordinate(static_cast<int>(red)),
                               CellCoordinate(static_cast<int>(green)), CellCoordinate(static_cast<int>(blue)));
    return {alpha << 24 | red << 16 | green << 8 | blue, cell, counted};
}

}  // namespace pigmo::quantizer
