// The histogram of one image: six moments in each of the 33^4 cells of the
// alpha-red-green-blue space, or in the 33^3 of the opaque plane alone,
// kept side by side so that counting a pixel or reading a corner of a box
// touches one place, not six tables. No per-pixel list is kept: the stages
// that need the pixels read them again from the caller's rows, which the
// run leaves unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/memory/zeroed_allocator.h"

namespace pigmo::quantizer {

constexpr int kCellsPerAxis = 33;
// Steps between neighbouring cells along each axis of the cell index.
constexpr int kRedStride = kCellsPerAxis;                    // 33
constexpr int kGreenStride = kRedStride * kCellsPerAxis;     // 1,089
constexpr int kBlueStride = kGreenStride * kCellsPerAxis;    // 35,937
constexpr int kCellsPerTable = kBlueStride * kCellsPerAxis;  // 1,185,921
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

// Which cells a table keeps. An image whose counted pixels are all opaque
// fills only the cells of alpha coordinate 32, the plane of alpha 255: every
// other cell stays zero, and so does its cumulative value, since the sums
// along alpha come last and add only zeros below that plane. Such a table
// keeps that plane alone, a thirty-third of the whole, and reads zero for
// the rest: the same values, bit for bit.
enum class CellPlanes {
    All,
    OpaqueOnly,
};

constexpr int kOpaqueAlphaCoordinate = kCellsPerAxis - 1;     // CellCoordinate(255)
constexpr int kCellsPerPlane = kGreenStride * kCellsPerAxis;  // red, green and blue: 35,937

struct CellHistogram;

// How many cells of the plane of alpha coordinate 32 hold a pixel, in a
// table that is not yet cumulative.
std::size_t OccupiedOpaqueCells(const CellHistogram& histogram);

struct CellHistogram {
    // Throws std::bad_alloc when the tables cannot be had, or when width x
    // height is over kMaxQuantizedPixels.
    CellHistogram(std::uint32_t width, std::uint32_t height, CellPlanes planes = CellPlanes::All);
    // A table of every cell on `zeroed`, which must hold kCellsPerTable
    // cells, all zero.
    CellHistogram(std::uint32_t width, std::uint32_t height, ZeroedArray<CellMoments>&& zeroed);
    CellHistogram(const CellHistogram&) = delete;
    CellHistogram& operator=(const CellHistogram&) = delete;

    // The cell of CellIndex `cell`, zero off the plane a table keeps.
    const CellMoments& At(int cell) const {
        if (planes == CellPlanes::All) return cells[static_cast<std::size_t>(cell)];
        if (cell % kCellsPerAxis != kOpaqueAlphaCoordinate) return kNoPixels;
        return cells[static_cast<std::size_t>(cell / kCellsPerAxis)];
    }

    CellPlanes planes;
    // By CellIndex: kCellsPerTable of them; with the opaque plane alone,
    // kCellsPerPlane, by CellIndex / kCellsPerAxis.
    ZeroedArray<CellMoments> cells;
    std::int32_t pixelCount = 0;

private:
    static constexpr CellMoments kNoPixels{};
};

}  // namespace pigmo::quantizer
