// Error diffusion in the final mapping: each pixel takes the entry nearest
// to its colour plus the error its neighbours passed on, and passes its own
// error on, so that areas between two entries come out as a mix of both.
#pragma once

#include "platform/threads/job_progress.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/quantized_image.h"

namespace pigmo::quantizer {

// Maps every pixel of `pixels` again to the palette of `quantizedImage`
// (its last entry the transparent one; entries 0 besides it hold no
// colour), with Floyd and Steinberg's weights along serpentine rows, in
// premultiplied space. `strength` (1 to 100) is the hundredths of each
// error passed on, after each channel of it is held within the distance
// from the pixel's entry to the nearest other one. Pixels of alpha at or below alphaThreshold take the
// transparent entry and neither take nor pass any error. Integer
// arithmetic on one thread, in scan order: the same result everywhere.
// Tells `progress` its rows, and stops early, the image unfinished, once
// it is stopped.
void DitherPixels(QuantizedImage& quantizedImage, const PixelRows& pixels, int alphaThreshold, int strength,
                  pigmo::JobProgress* progress = nullptr);

}  // namespace pigmo::quantizer
