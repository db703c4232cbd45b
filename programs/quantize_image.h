// The quantizer over the program's bitmaps: the source locked for reading,
// the result written into the destination, and the "Cannot read image" box
// for a destination that cannot be written.
#pragma once

#include "imaging/bitmap_handle.h"
#include "programs/alpha_thresholds.h"
#include "quantizer/quantizer_settings.h"

// Reduces a 32-bit ARGB source to at most 255 colours plus a fully
// transparent one, written as palette and indices into `destination`, an
// 8-bit indexed bitmap of the same size. True when the destination was
// written and no operation on it failed. Throws std::bad_alloc when memory
// runs out (an image over the settings' limits counts as such), after
// releasing what it took. The result is the same for any thread count.
[[nodiscard]] bool QuantizeImage(pigmo::imaging::BitmapHandle& source, pigmo::imaging::BitmapHandle& destination,
                                 const pigmo::quantizer::QuantizerSettings& settings);
// The same with the built-in limits and the thread count given (1:
// everything on the caller's thread).
[[nodiscard]] bool QuantizeImage(pigmo::imaging::BitmapHandle& source, pigmo::imaging::BitmapHandle& destination,
                                 int alphaThreshold, unsigned threads);
