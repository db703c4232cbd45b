// The histogram of one image: its table of cells, and how many of the
// opaque plane's hold a pixel.
#include "quantizer/cell_histogram.h"

#include <new>

#include "quantizer/quantizer_settings.h"

namespace pigmo::quantizer {

CellHistogram::CellHistogram(std::uint32_t width, std::uint32_t height, CellPlanes cellPlanes) : planes(cellPlanes) {
    const std::uint64_t count = std::uint64_t{width} * height;
    // Every per-pixel loop counts in 32 bits: past 2^30 pixels the run is
    // refused like any allocation.
    if (count > kMaxQuantizedPixels) throw std::bad_alloc();

    cells.resize(planes == CellPlanes::All ? kCellsPerTable : kCellsPerPlane);
    pixelCount = static_cast<std::int32_t>(count);
}

std::size_t OccupiedOpaqueCells(const CellHistogram& histogram) {
    std::size_t occupied = 0;
    for (int blue = 0; blue < kCellsPerAxis; ++blue)
        for (int green = 0; green < kCellsPerAxis; ++green)
            for (int red = 0; red < kCellsPerAxis; ++red)
                occupied += histogram.At(CellIndex(kOpaqueAlphaCoordinate, red, green, blue)).count != 0;
    return occupied;
}

}  // namespace pigmo::quantizer
