// The quantizer's result written into an 8-bit indexed bitmap.
#pragma once

#include "imaging/bitmap_handle.h"
#include "quantizer/quantized_image.h"

namespace pigmo::adapters {

enum class [[nodiscard]] IndexedWrite {
    Written,    // palette and indices are in the bitmap
    NotLocked,  // the bitmap could not be locked for writing
    Refused,    // a bitmap of another depth or size: InvalidParameter latched
};

// Sets the palette (alpha included) and writes one index byte per pixel in
// the bitmap's address order, on up to `threads` threads. Failures are
// latched in the destination, whose status the caller reads; a palette
// that finds no memory throws std::bad_alloc.
IndexedWrite WriteIndexedBitmap(imaging::BitmapHandle& destination, const quantizer::QuantizedImage& quantizedImage,
                                unsigned threads = 1);

}  // namespace pigmo::adapters
