#include "quantizer/color_data.h"

#include <new>

ColorData::ColorData(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = std::uint64_t{width} * height;
    // Every per-pixel loop counts in 32 bits and the lists take 4 bytes a
    // pixel: past 2^30 pixels the run is refused like any allocation.
    if (count >= kMaxPixelCount) throw std::bad_alloc();

    cellCount.assign(kCellsPerTable, 0);
    sumAlpha.assign(kCellsPerTable, 0);
    sumRed.assign(kCellsPerTable, 0);
    sumGreen.assign(kCellsPerTable, 0);
    sumBlue.assign(kCellsPerTable, 0);
    sumSquares.assign(kCellsPerTable, 0.0f);
    pixelCount = static_cast<std::int32_t>(count);
    pixels.assign(count, 0);
    cells.assign(count, 0);
}
