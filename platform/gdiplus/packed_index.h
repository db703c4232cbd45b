// Rows of an indexed bitmap (and of the files that store one) hold 1, 2, 4
// or 8 bits a pixel, with the leftmost pixel of each byte in its highest
// bits. These are the only readers of that packing.
#pragma once

#include <cstddef>

#include "platform/gdiplus/image.h"

namespace Gdiplus {

// The index of pixel x in a row of bits-wide indexes.
inline UINT PackedIndex(const BYTE* row, std::size_t x, UINT bits) {
    std::size_t bit = x * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The highest index a pixel of the indexed bitmap holds, in all its rows or
// in the rows [top, bottom).
UINT HighestIndex(const GpImage& image);
UINT HighestIndex(const GpImage& image, UINT top, UINT bottom);

}  // namespace Gdiplus
