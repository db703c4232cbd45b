// The quantizer's one entry: 32-bit pixels in, at most 255 colours plus a
// fully transparent one out, with one palette index a pixel.
#pragma once

#include "quantizer/pixel_rows.h"
#include "quantizer/quantized_image.h"
#include "quantizer/quantizer_settings.h"

// Runs the stages in their fixed order: BuildHistogram,
// ComputeCumulativeMoments, PartitionBoxes, MapPixels. Rows that cannot be
// read give a palette whose every pixel takes the transparent entry. Throws
// std::bad_alloc when memory runs out or the image is over the settings'
// limits, after releasing what it took. The stages use settings.threads
// threads, joined before each returns; the result is the same for any count.
QuantizedImage QuantizeRows(const PixelRows& pixels, const QuantizerSettings& settings);
