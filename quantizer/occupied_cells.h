// The statistics of an image with few colours: only the cells its counted
// pixels fall in, a short list instead of a table of every cell. An icon
// occupies some hundred cells of the 33^4, and the dense table would cost it
// tens of megabytes to clear and a pass over a million cells to accumulate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quantizer/box_sums.h"
#include "quantizer/pixel_rows.h"

struct OccupiedCell {
    PerAxis<std::uint8_t> at;  // the cell's coordinates, 1 to 32
    Moments sums;              // exact, like the dense table's
    float squares;             // summed in scan order, like the dense table's
};

// The occupied cells of `pixels` in the order alpha, red, green, blue
// (alpha slowest), each with the moments the dense histogram would give it.
// Empty when the rows cannot be read. False, with `cells` of no use, when
// the pixels occupy more than `mostCells` cells, or more than 65,536.
bool CountOccupiedCells(const PixelRows& pixels, int alphaThreshold, std::size_t mostCells,
                        std::vector<OccupiedCell>& cells);

// The box sums from the occupied cells alone, equal bit for bit to those of
// the dense cumulative tables: the integer sums are exact in any order, and
// each cumulative float value is formed by the additions the dense pass
// makes, less those of empty cells, which add zero. Not for several
// threads at once: the cumulative squares are remembered as they are asked.
class OccupiedBoxSums final : public BoxSums {
public:
    explicit OccupiedBoxSums(const std::vector<OccupiedCell>& cells);
    Moments Whole(const Box& box) const override;
    void Lower(const Box& box, Axis axis, LowerSums& lower) const override;
    float Squares(const Box& box) const override;

private:
    // The positions of the cells inside the box. Each box is asked about
    // again and again, and a new box lies inside one asked about just
    // before it (the box it was cut from), so every list is remembered and
    // made from the smallest list of a recent box that holds it.
    const std::vector<std::uint16_t>& CellsOf(const Box& box) const;
    float CumulativeSquares(int alpha, int red, int green, int blue) const;

    // What the walks over many cells read, a cell to eight bytes.
    struct Compact {
        PerAxis<std::uint8_t> at;
        float squares;
    };

    const std::vector<OccupiedCell>& cells_;
    std::vector<Compact> compact_;  // in the order of cells_
    mutable std::unordered_map<std::uint64_t, std::vector<std::uint16_t>> within_;  // by the box's bounds
    mutable std::vector<std::uint64_t> recent_;  // the bounds of the boxes asked about, the latest last
    // The box asked about last, asked about again by each cut's searches.
    mutable std::uint64_t lastKey_ = ~std::uint64_t{0};
    mutable const std::vector<std::uint16_t>* lastList_ = nullptr;
    mutable std::unordered_map<int, float> cumulative_;  // by CellIndex
};
