// The filter step of PNG for rows of 8-bit samples: each row is stored as
// the difference from a prediction made from its left and upper neighbours,
// with the kind of prediction chosen row by row.
#pragma once

#include <span>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

enum class PngFilter : BYTE { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Writes `row` to `out` (row.size() + 1 bytes) as the filter type byte and
// the filtered samples, picking the filter whose output has the smallest sum
// of magnitudes when the bytes are read as signed (the lowest type on a
// tie): differences near zero compress best. `previous` is the row above,
// unfiltered, of the same size (all zero for the first row).
void FilterRow(std::span<const BYTE> row, std::span<const BYTE> previous, unsigned bytesPerPixel, BYTE* out);

}  // namespace Gdiplus
