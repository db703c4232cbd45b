// The stages that read pixels, run over a bitmap one at a time, for the
// benchmarks that time one stage: the source is locked for the call, and
// reads as unreadable rows when the lock fails.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap_handle.h"
#include "quantizer/box.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/quantized_image.h"

namespace bench {

pigmo::quantizer::CellPlanes PlanesFor(pigmo::imaging::BitmapHandle& source, int alphaThreshold, unsigned threads = 1);
void BuildHistogram(pigmo::quantizer::CellHistogram& histogram, pigmo::imaging::BitmapHandle& source,
                    int alphaThreshold, unsigned threads = 1);
void MapPixels(std::uint32_t colorCount, pigmo::quantizer::QuantizedImage& quantizedImage,
               pigmo::quantizer::CellHistogram& histogram, const std::vector<pigmo::quantizer::Box>& boxes,
               pigmo::imaging::BitmapHandle& source, int alphaThreshold, unsigned threads = 1,
               std::size_t opaqueCells = 0);

}  // namespace bench
