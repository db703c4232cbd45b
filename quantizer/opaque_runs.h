// Counting into a table of the opaque plane alone by runs of one cell, on
// processors with AVX-512: the same moments, bit for bit, as counting each
// pixel into its cell in scan order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quantizer/color_data.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/scanned_pixel.h"

namespace pigmo::quantizer {

// Whether this processor runs CountOpaqueRuns.
bool CountsOpaqueRuns();

// Adds the pixels of `pixels` above alphaThreshold to `plane` (kCellsPerPlane
// cells, by CellIndex / kCellsPerAxis), continuing each cell's sums where
// they stand. Every counted pixel must lie in the opaque plane.
void CountOpaqueRuns(CellMoments* plane, const PixelRows& pixels, int alphaThreshold);

// The same for `n` pixels of four bytes laid out as `at` says, one after
// another in scan order: a task's own pixels gathered from the rows.
void CountOpaqueRuns(CellMoments* plane, const std::uint8_t* pixels, std::size_t n, ChannelOffsets at,
                     int alphaThreshold);

}  // namespace pigmo::quantizer
