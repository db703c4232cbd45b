// The quantizer's one entry: 32-bit pixels in, at most 255 colours plus a
// fully transparent one out, with one palette index a pixel.
#pragma once

#include "quantizer/color_data.h"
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

// Whether QuantizeRows counts an image of this size straight into the full
// table of cells, so that a caller may count it before the quantizer runs
// (PrepareHistogram, CountRows) and hand the table to QuantizeCountedRows.
// `opaque` says that every pixel is known to be opaque (a format without
// alpha), which sends smaller images to the table.
bool CountsIntoFullTable(std::uint32_t width, std::uint32_t height, const QuantizerSettings& settings,
                         bool opaque = false);

// QuantizeRows for pixels whose histogram `counted` holds already, counted
// over every row with the settings' alpha threshold: the same result.
QuantizedImage QuantizeCountedRows(const PixelRows& pixels, const QuantizerSettings& settings, ColorData& counted);
