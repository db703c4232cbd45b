// The rows of a locked bitmap in address order.
#pragma once

#include <cstddef>

#include "platform/gdiplus/gdiplus.h"

namespace pigmo::adapters {

// The rows of a locked bitmap in increasing address order, whatever the sign
// of its stride: with a stride of 0 or less the first row visited is the one
// at the lowest address, Scan0 + (height - 1) * Stride.
struct RowWalk {
    Gdiplus::BYTE* first;
    std::ptrdiff_t step;
};

inline RowWalk RowsInAddressOrder(const Gdiplus::BitmapData& data, Gdiplus::UINT height) {
    auto* first = static_cast<Gdiplus::BYTE*>(data.Scan0);
    if (data.Stride > 0) return {first, data.Stride};
    if (height > 0) first += static_cast<std::ptrdiff_t>(height - 1) * data.Stride;
    return {first, -static_cast<std::ptrdiff_t>(data.Stride)};
}

}  // namespace pigmo::adapters
