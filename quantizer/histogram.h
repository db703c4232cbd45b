#pragma once

#include "quantizer/color_data.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/scanned_pixel.h"

// One pass over the pixels: fills the cells' moments with the pixels above
// alphaThreshold. Rows that cannot be read, or more pixels than the colour
// data was made for, leave everything zero. The moments are the same for
// any thread count.
void BuildHistogram(ColorData& colorData, const PixelRows& pixels, int alphaThreshold, unsigned threads = 1);
