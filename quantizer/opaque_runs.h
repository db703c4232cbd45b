// Counting into the histogram by runs of one cell, on processors with
// AVX-512: the same moments, bit for bit, as counting each pixel into its
// cell in scan order. Photographs mostly fill the opaque plane alone; a
// translucent one fills the table of every cell the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quantizer/cell_histogram.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/scanned_pixel.h"

namespace pigmo::quantizer {

// Whether this processor runs CountByRuns.
bool CountsByRuns();

// Adds the pixels of `pixels` above alphaThreshold to `cells`, a table of
// the planes `planes` names (kCellsPerPlane cells by CellIndex /
// kCellsPerAxis, or kCellsPerTable by CellIndex), continuing each cell's
// sums where they stand. Into the opaque plane alone, false where a counted
// pixel lies outside it: the counting stops there, the sums left of no use.
bool CountByRuns(CellMoments* cells, CellPlanes planes, const PixelRows& pixels, int alphaThreshold);

// The same for `n` pixels of four bytes laid out as `at` says, one after
// another in scan order: a task's own pixels gathered from the rows. Into
// the opaque plane alone, every counted pixel must lie in it.
void CountByRuns(CellMoments* cells, CellPlanes planes, const std::uint8_t* pixels, std::size_t n, ChannelOffsets at,
                 int alphaThreshold);

// The opaque plane's forms of the same.
inline bool CountsOpaqueRuns() { return CountsByRuns(); }
inline bool CountOpaqueRuns(CellMoments* plane, const PixelRows& pixels, int alphaThreshold) {
    return CountByRuns(plane, CellPlanes::OpaqueOnly, pixels, alphaThreshold);
}
inline void CountOpaqueRuns(CellMoments* plane, const std::uint8_t* pixels, std::size_t n, ChannelOffsets at,
                            int alphaThreshold) {
    CountByRuns(plane, CellPlanes::OpaqueOnly, pixels, n, at, alphaThreshold);
}

}  // namespace pigmo::quantizer
