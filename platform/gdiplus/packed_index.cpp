// Indices of 1, 2, 4 or 8 bits packed in the rows of an indexed bitmap.
#include "platform/gdiplus/packed_index.h"

#include <algorithm>

namespace Gdiplus {

UINT HighestIndex(const GpImage& image, UINT top, UINT bottom) {
    const UINT bits = BitsInFormatCode(image.format);
    UINT highest = 0;
    for (UINT y = top; y < bottom; ++y) {
        const BYTE* row = image.Row(y);
        if (bits == 8) {
            // A byte a pixel: the plain maximum, which the compiler vectorises.
            if (image.width > 0) highest = std::max<UINT>(highest, *std::max_element(row, row + image.width));
            continue;
        }
        // At 4 bits, pixel 3 starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, its low half.
        for (UINT x = 0; x < image.width; ++x) highest = std::max(highest, PackedIndex(row, x, bits));
    }
    return highest;
}

UINT HighestIndex(const GpImage& image) { return HighestIndex(image, 0, image.height); }

}  // namespace Gdiplus
