#pragma once

#include <cstdint>

#include "imaging/bitmap_handle.h"
#include "quantizer/color_data.h"

// The alpha a counted pixel (alpha above the threshold) is recorded with:
// A + A mod 70, saturating at 255; 255 itself is kept.
std::uint8_t AdjustedAlpha(std::uint8_t alpha);

// One pass over the locked 32-bit source: fills the six per-cell tables with
// the pixels above alphaThreshold and lists every pixel in `pixels` and
// `cells`. Failures are latched in the source; a source that cannot be locked
// or is not 32 bits per pixel leaves everything zero.
void BuildHistogram(ColorData& colorData, BitmapHandle& source, int alphaThreshold);
