// The histogram of one image: its table of cells, and how many of the
// opaque plane's hold a pixel.
#include "quantizer/cell_histogram.h"

#include <new>

#include "quantizer/quantizer_settings.h"

namespace pigmo::quantizer {

namespace {

// Every per-pixel loop counts in 32 bits: past 2^30 pixels the run is
// refused like any allocation.
std::int32_t CountablePixels(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = std::uint64_t{width} * height;
    if (count > kMaxQuantizedPixels) throw std::bad_alloc();
    return static_cast<std::int32_t>(count);
}

}  // namespace

CellHistogram::CellHistogram(std::uint32_t width, std::uint32_t height, CellPlanes cellPlanes)
    : planes(cellPlanes), pixelCount(CountablePixels(width, height)) {
    cells.resize(planes == CellPlanes::All ? kCellsPerTable : kCellsPerPlane);
}

CellHistogram::CellHistogram(std::uint32_t width, std::uint32_t height, ZeroedArray<CellMoments>&& zeroed)
    : planes(CellPlanes::All), pixelCount(CountablePixels(width, height)) {
    cells.swap(zeroed);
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
