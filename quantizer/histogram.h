#pragma once

#include "imaging/bitmap_handle.h"
#include "quantizer/color_data.h"
#include "quantizer/scanned_pixel.h"

// One pass over the locked 32-bit source: fills the cells' moments with the
// pixels above alphaThreshold. Failures are latched in the source; a
// source that cannot be locked or is not 32 bits per pixel leaves everything
// zero. The moments are the same for any thread count.
void BuildHistogram(ColorData& colorData, BitmapHandle& source, int alphaThreshold, unsigned threads = 1);
