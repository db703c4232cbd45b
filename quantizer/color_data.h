// The statistics of one image: six moments for each of the 33^4 cells of
// the alpha-red-green-blue histogram, kept side by side so that counting a
// pixel or reading a corner of a box touches one place, not six tables. No per-pixel list is kept: the stages that
// need the pixels read them again from the source bitmap, which the run
// leaves unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/memory/zeroed_allocator.h"

constexpr int kCellsPerAxis = 33;
// Steps between neighbouring cells along each axis of the cell index.
constexpr int kRedStride = kCellsPerAxis;                    // 33
constexpr int kGreenStride = kRedStride * kCellsPerAxis;     // 1,089
constexpr int kBlueStride = kGreenStride * kCellsPerAxis;    // 35,937
constexpr int kCellsPerTable = kBlueStride * kCellsPerAxis;  // 1,185,921
constexpr std::uint32_t kInitialColorCount = 256;
constexpr int kAlphaModulus = 70;

// Index of the cell with coordinates 0 to 32 on each axis.
constexpr int CellIndex(int alpha, int red, int green, int blue) {
    return alpha + kRedStride * red + kGreenStride * green + kBlueStride * blue;
}

// Cell coordinate of a channel value 0 to 255: 1 to 32.
constexpr int CellCoordinate(int value) { return value / 8 + 1; }

// Pixel counts stay below 2^30; the channel sums are exact 64-bit integers
// so that no sum over a box ever wraps. No initialisers: a fresh table of
// these is all zero without being written.
struct CellMoments {
    std::int64_t alpha;
    std::int64_t red;
    std::int64_t green;
    std::int64_t blue;
    std::int32_t count;
    float squares;  // red^2 + green^2 + alpha^2 + blue^2 of each pixel, summed in scan order

    friend bool operator==(const CellMoments&, const CellMoments&) = default;
};

struct ColorData {
    // Throws std::bad_alloc when the tables cannot be had, or when width x
    // height is over kMaxQuantizedPixels.
    ColorData(std::uint32_t width, std::uint32_t height);
    ColorData(const ColorData&) = delete;
    ColorData& operator=(const ColorData&) = delete;

    ZeroedArray<CellMoments> cells;  // kCellsPerTable of them, by CellIndex
    std::int32_t pixelCount = 0;
};
