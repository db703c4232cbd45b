// The sums the box splitting and the box colours take over a box, from
// whichever form the image's statistics were kept in: the dense cumulative
// table of every cell, or the short list of the cells an image occupies.
// Both give the same values bit for bit.
#pragma once

#include <array>

#include "quantizer/box.h"
#include "quantizer/box_statistics.h"
#include "quantizer/cell_histogram.h"

namespace pigmo::quantizer {

// Sums of the part of a box at or below each position on one axis, by
// position; only the cut positions, from the box's low bound + 1 to its
// high bound - 1, are filled.
using LowerSums = std::array<Moments, kCellsPerAxis>;

class BoxSums {
public:
    virtual ~BoxSums() = default;
    // BoxMoments: the four channel sums and the pixel count of the box.
    virtual Moments Whole(const Box& box) const = 0;
    // BoxBottomMoments + BoxTopMoments at every position of the box on `axis`.
    virtual void Lower(const Box& box, Axis axis, LowerSums& lower) const = 0;
    // BoxVolumeFloat: the 16-corner sum of the cumulative squares.
    virtual float Squares(const Box& box) const = 0;
    // False where it is known without a search that no cut leaves pixels on
    // both sides, as when the box holds one occupied cell.
    virtual bool MayCut(const Box&) const { return true; }
};

// Over the cumulative tables of CellHistogram.
class DenseBoxSums final : public BoxSums {
public:
    explicit DenseBoxSums(const CellHistogram& histogram) : histogram_(histogram) {}
    Moments Whole(const Box& box) const override;
    void Lower(const Box& box, Axis axis, LowerSums& lower) const override;
    float Squares(const Box& box) const override;

private:
    const CellHistogram& histogram_;
};

}  // namespace pigmo::quantizer
