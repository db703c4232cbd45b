#include "platform/gdiplus/png_row_filter.h"

#include <cstdint>
#include <cstdlib>

namespace Gdiplus {

namespace {

BYTE Paeth(int left, int up, int upLeft) {
    int estimate = left + up - upLeft;
    int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up), toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<BYTE>(left);
    if (toUp <= toUpLeft) return static_cast<BYTE>(up);
    return static_cast<BYTE>(upLeft);
}

BYTE Prediction(PngFilter filter, BYTE left, BYTE up, BYTE upLeft) {
    switch (filter) {
    case PngFilter::None: return 0;
    case PngFilter::Sub: return left;
    case PngFilter::Up: return up;
    case PngFilter::Average: return static_cast<BYTE>((left + up) / 2);
    case PngFilter::Paeth: return Paeth(left, up, upLeft);
    }
    return 0;
}

// Calls emit(i, filtered byte) for every sample of the row.
template <typename Emit>
void Filter(PngFilter filter, std::span<const BYTE> row, std::span<const BYTE> previous, unsigned bpp, Emit emit) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        BYTE left = i >= bpp ? row[i - bpp] : 0;
        BYTE upLeft = i >= bpp ? previous[i - bpp] : 0;
        emit(i, static_cast<BYTE>(row[i] - Prediction(filter, left, previous[i], upLeft)));
    }
}

}  // namespace

void FilterRow(std::span<const BYTE> row, std::span<const BYTE> previous, unsigned bytesPerPixel, BYTE* out) {
    PngFilter best = PngFilter::None;
    std::uint64_t bestCost = UINT64_MAX;
    for (PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
        std::uint64_t cost = 0;
        Filter(filter, row, previous, bytesPerPixel, [&](std::size_t, BYTE v) { cost += v < 128 ? v : 256 - v; });
        if (cost < bestCost) {
            bestCost = cost;
            best = filter;
        }
    }
    out[0] = static_cast<BYTE>(best);
    Filter(best, row, previous, bytesPerPixel, [&](std::size_t i, BYTE v) { out[1 + i] = v; });
}

}  // namespace Gdiplus
