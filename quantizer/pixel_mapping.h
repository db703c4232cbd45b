#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap_handle.h"
#include "quantizer/box.h"
#include "quantizer/color_data.h"
#include "quantizer/quantized_image.h"

// Maps every pixel of `source` above alphaThreshold to its nearest box
// colour (lowest index on ties), then makes each palette entry the mean of
// its pixels, with the pixels' own alpha, and appends the transparent entry
// 0. `palette` ends with colorCount + 1 entries; a transparent pixel's index
// is colorCount, that last entry. The result is the same for any thread count.
void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, ColorData& colorData,
               const std::vector<Box>& boxes, BitmapHandle& source, int alphaThreshold, unsigned threads = 1);
