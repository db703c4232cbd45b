// The stages that read pixels, run over a bitmap one at a time, for the
// benchmarks that time one stage: the source is locked for the call, and
// reads as unreadable rows when the lock fails.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap_handle.h"
#include "quantizer/box.h"
#include "quantizer/color_data.h"
#include "quantizer/quantized_image.h"

CellPlanes PlanesFor(BitmapHandle& source, int alphaThreshold, unsigned threads = 1);
void BuildHistogram(ColorData& colorData, BitmapHandle& source, int alphaThreshold, unsigned threads = 1);
void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, ColorData& colorData,
               const std::vector<Box>& boxes, BitmapHandle& source, int alphaThreshold, unsigned threads = 1,
               std::size_t opaqueCells = 0);
