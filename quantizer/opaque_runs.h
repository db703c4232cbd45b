// Counting into a table of the opaque plane alone by runs of one cell, on
// processors with AVX-512: the same moments, bit for bit, as counting each
// pixel into its cell in scan order.
#pragma once

#include "quantizer/color_data.h"
#include "quantizer/pixel_rows.h"

// Whether this processor runs CountOpaqueRuns.
bool CountsOpaqueRuns();

// Adds the pixels of `pixels` above alphaThreshold to `plane` (kCellsPerPlane
// cells, by CellIndex / kCellsPerAxis), continuing each cell's sums where
// they stand. Every counted pixel must lie in the opaque plane.
void CountOpaqueRuns(CellMoments* plane, const PixelRows& pixels, int alphaThreshold);
