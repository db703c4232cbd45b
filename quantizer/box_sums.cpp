// The sums over a box, from the dense table or the occupied cells.
#include "quantizer/box_sums.h"

namespace pigmo::quantizer {

Moments DenseBoxSums::Whole(const Box& box) const { return BoxMoments(box, histogram_); }

void DenseBoxSums::Lower(const Box& box, Axis axis, LowerSums& lower) const {
    const Moments bottom = BoxBottomMoments(box, axis, histogram_);
    for (int p = box.low[axis] + 1; p < box.high[axis]; ++p)
        lower[static_cast<std::size_t>(p)] =
            bottom + BoxTopMoments(box, axis, static_cast<std::uint8_t>(p), histogram_);
}

float DenseBoxSums::Squares(const Box& box) const { return BoxVolumeFloat(box, histogram_); }

}  // namespace pigmo::quantizer
