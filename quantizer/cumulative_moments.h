// The cells' moments turned into cumulative sums.
#pragma once

#include "quantizer/cell_histogram.h"

namespace pigmo::quantizer {

// Turns the cells' moments into cumulative sums in place: each cell then
// holds the sums over every cell at or below it on all four axes. Run
// exactly once. The result is the same for any thread count.
void ComputeCumulativeMoments(CellHistogram& histogram, unsigned threads = 1);

}  // namespace pigmo::quantizer
