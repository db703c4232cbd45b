#include "quantizer/color_data.h"

#include <new>

#include "quantizer/quantizer_settings.h"

ColorData::ColorData(std::uint32_t width, std::uint32_t height, CellPlanes cellPlanes) : planes(cellPlanes) {
    // Widened before the product: 65536 x 65536 gives 2^32 here, where 32 bits would wrap to 0.
    const std::uint64_t count = std::uint64_t{width} * height;
    // Every per-pixel loop counts in 32 bits: past 2^30 pixels the run is
    // refused like any allocation.
    if (count > kMaxQuantizedPixels) throw std::bad_alloc();

    cells.resize(planes == CellPlanes::All ? kCellsPerTable : kCellsPerPlane);
    // The capacity CountRows checks its rows against, not a tally of counted pixels.
    pixelCount = static_cast<std::int32_t>(count);
}
