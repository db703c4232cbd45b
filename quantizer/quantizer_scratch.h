// Memory a caller that quantizes image after image keeps from one run to
// the next, so that it pays for fresh pages once rather than on every run.
// Each part keeps at most about twice what the last run needed of it, and
// everything goes with the record.
#pragma once

#include "quantizer/pixel_buckets.h"

namespace pigmo::quantizer {

struct QuantizerScratch {
    PixelBuckets buckets;  // the histogram's pixels sorted by owner, on several threads
};

}  // namespace pigmo::quantizer
