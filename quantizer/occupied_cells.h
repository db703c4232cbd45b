// The statistics of an image with few colours: only the cells its counted
// pixels fall in, a short list instead of a table of every cell. An icon
// occupies some hundred cells of the 33^4, and the dense table would cost it
// tens of megabytes to clear and a pass over a million cells to accumulate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quantizer/bounds_index.h"
#include "quantizer/box_sums.h"
#include "quantizer/pixel_rows.h"

namespace pigmo::quantizer {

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
// threads at once: the lists of cells are remembered as they are asked.
class OccupiedBoxSums final : public BoxSums {
public:
    explicit OccupiedBoxSums(const std::vector<OccupiedCell>& cells);
    Moments Whole(const Box& box) const override;
    void Lower(const Box& box, Axis axis, LowerSums& lower) const override;
    float Squares(const Box& box) const override;
    bool MayCut(const Box& box) const override;

private:
    // The positions of the cells inside the box. Each box is asked about
    // again and again, and a new box lies inside one asked about just
    // before it (the box it was cut from), so every list is remembered and
    // made from the smallest list of a recent box that holds it. The span
    // holds only until the next list is made.
    std::span<const std::uint16_t> CellsOf(const Box& box) const { return View(Remember(box).at); }
    float CumulativeSquares(int alpha, int red, int green, int blue) const;
    void AddPlane(std::uint32_t first, std::uint32_t end);

    // Where a remembered list lies in lists_.
    struct ListAt {
        std::uint32_t first = 0, size = 0;
    };
    struct RecentList {
        Box bounds;
        ListAt at;
    };
    // What is kept of a box asked about: its cells, and once asked for, its
    // sums.
    struct Remembered {
        ListAt at;
        bool summed = false;
        Moments whole;
    };
    // The record of the box, made if it is new; it holds until the next.
    Remembered& Remember(const Box& box) const;
    std::span<const std::uint16_t> View(ListAt at) const {
        return std::span<const std::uint16_t>(lists_).subspan(at.first, at.size);
    }
    // The cumulative squares of one alpha plane alone, over the red, green
    // and blue coordinates its cells have: a small dense table where the
    // whole image's would be mostly empty.
    struct Plane {
        std::uint8_t alpha = 0;
        std::uint32_t first = 0;  // in planeSquares_, red slowest, blue fastest
        std::uint32_t greens = 0, blues = 0;
        // By coordinate, 1 + the index of the highest coordinate at or below
        // it that the plane has, 0 for none: a cumulative value is the same
        // at both.
        PerAxis<std::array<std::uint8_t, kCellsPerAxis>> atOrBelow{};
    };

    // A cell's sums in 32 bits, half the bytes for the walks to read: the
    // list is taken only for images whose every sum fits them.
    struct NarrowSums {
        std::uint32_t alpha = 0, red = 0, green = 0, blue = 0, weight = 0;
    };

    const std::vector<OccupiedCell>& cells_;
    std::vector<PerAxis<std::uint8_t>> at_;  // the cells' coordinates, what the list walks read
    std::vector<NarrowSums> narrow_;         // by cell
    std::vector<Plane> planes_;              // rising alpha
    std::vector<float> planeSquares_;

    mutable std::vector<std::uint16_t> lists_;                  // every remembered list, one after the other
    mutable std::vector<Remembered> remembered_;
    mutable BoundsIndex within_;  // positions in remembered_ by the box's bounds
    mutable std::vector<RecentList> recent_;                        // the boxes asked about, the latest last
    // The box asked about last, asked about again by each cut's searches.
    mutable std::uint64_t lastKey_ = ~std::uint64_t{0};
    mutable std::size_t last_ = 0;
    // The sums of the cells of one box at each position of every axis, made
    // in one walk for the four searches of a cut.
    mutable std::uint64_t layersKey_ = ~std::uint64_t{0};
    mutable std::array<std::array<NarrowSums, kCellsPerAxis>, kAxisCount> layers_;
};

}  // namespace pigmo::quantizer
