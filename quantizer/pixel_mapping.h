// Every pixel mapped to its nearest box colour, and the refined palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/threads/job_progress.h"
#include "quantizer/box.h"
#include "quantizer/box_sums.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/quantized_image.h"
#include "quantizer/quantizer_scratch.h"

namespace pigmo::quantizer {

// Maps every pixel of `pixels` above alphaThreshold to its nearest box
// colour (lowest index on ties), then makes each palette entry the mean of
// its pixels, with the pixels' own alpha, and appends the transparent entry
// 0. `palette` ends with colorCount + 1 entries; a transparent pixel's index
// is colorCount, that last entry. Rows that cannot be read leave every pixel
// transparent. The result is the same for any thread count.
//
// `opaqueCells` is OccupiedOpaqueCells of the image's histogram, 0 when not
// known: where the opaque colours of a large image lie in few cells, they
// are remembered in a table of every opaque colour rather than in a cache.
void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, CellHistogram& histogram,
               const std::vector<Box>& boxes, const PixelRows& pixels, int alphaThreshold, unsigned threads = 1,
               std::size_t opaqueCells = 0);
// `progress`, when given, is told each band of rows mapped; once it is
// stopped the mapping ends early, its result partial. The table of opaque
// colours comes from `scratch` when given, kept from one run to the next.
void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, const BoxSums& sums,
               const std::vector<Box>& boxes, const PixelRows& pixels, int alphaThreshold, unsigned threads = 1,
               std::size_t opaqueCells = 0, pigmo::JobProgress* progress = nullptr,
               QuantizerScratch* scratch = nullptr);

}  // namespace pigmo::quantizer
