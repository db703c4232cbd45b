// The quantizer's result written into the programs' 8-bit destination, with
// the message box of one that cannot be locked.
#pragma once

#include "imaging/bitmap_handle.h"
#include "quantizer/quantized_image.h"

// Sets the palette (alpha included) and writes one index byte per pixel;
// transparent pixels take the last entry. A destination that cannot be
// locked is told in the "Cannot read image" message box. True when the
// destination's latched status, read and reset at the end, is Ok. The
// indices are copied on up to `threads` threads.
bool WriteIndexedImage(pigmo::imaging::BitmapHandle& destination,
                       const pigmo::quantizer::QuantizedImage& quantizedImage, unsigned threads = 1);
