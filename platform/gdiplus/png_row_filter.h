// The filter step of PNG for rows of 8-bit samples: each row is stored as
// the difference from a prediction made from its left and upper neighbours,
// with the kind of prediction chosen row by row. The writer filters, the
// reader undoes it; both predict with the same rules from here.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <span>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

enum class PngFilter : BYTE { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// The neighbour the Paeth filter predicts with: the one nearest to
// left + up - upLeft, in the order left, up, upper left on ties.
inline int PaethPredictor(int left, int up, int upLeft) {
    const int toLeft = std::abs(up - upLeft);
    const int toUp = std::abs(left - upLeft);
    const int toUpLeft = std::abs(left + up - 2 * upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// Writes `row` to `out` (row.size() + 1 bytes) as the filter type byte and
// the filtered samples, picking the filter whose output has the smallest sum
// of magnitudes when the bytes are read as signed (the lowest type on a
// tie): differences near zero compress best. `previous` is the row above,
// unfiltered, of the same size (all zero for the first row).
void FilterRow(std::span<const BYTE> row, std::span<const BYTE> previous, unsigned bytesPerPixel, BYTE* out);

// How rows are unfiltered. Each gives the same bytes; Sse2 undoes the
// Paeth filter a pixel at a time (3 or 4 bytes a pixel only), Portable a
// byte at a time.
enum class UnfilterKernel { Portable, Sse2 };
bool UnfilterKernelSupported(UnfilterKernel kernel);
// The fastest kernel this processor runs.
UnfilterKernel FastestUnfilterKernel();

// Undoes `filter` on `row` (`bytes` samples, without the type byte) in
// place; `previous` is the row above, unfiltered (all zero for the first
// row). bytesPerPixel is 3 or 4. False for a filter type PNG does not have.
bool UnfilterRow(BYTE filter, BYTE* row, const BYTE* previous, std::size_t bytes, unsigned bytesPerPixel,
                 UnfilterKernel kernel);

}  // namespace Gdiplus
