#include "platform/gdiplus/packed_index.h"

#include <algorithm>

namespace Gdiplus {

UINT HighestIndex(const GpImage& image) {
    UINT bits = FormatBits(image.format);
    UINT highest = 0;
    for (UINT y = 0; y < image.height; ++y) {
        const BYTE* row = image.Row(y);
        for (UINT x = 0; x < image.width; ++x) highest = std::max(highest, PackedIndex(row, x, bits));
    }
    return highest;
}

}  // namespace Gdiplus
