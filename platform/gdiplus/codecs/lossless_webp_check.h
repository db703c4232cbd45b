// A walk over a lossless WebP bitstream (the payload of a VP8L chunk) that
// finds the damage libwebp reports only once it holds a buffer of the whole
// image: prefix codes the format does not allow, backward references that
// start before the first pixel or run past the last, and data that ends
// before the last pixel. Lossless coding can spend no bits at all on a
// pixel, so the file's size bounds nothing; the walk is what keeps a small
// damaged file from costing a large image's memory.
//
// It decodes the small images that steer the coding (the transforms' data,
// the entropy image that picks a group of prefix codes per block) but never
// stores a pixel of the image itself, so its memory follows those small
// images and the codes, and its time the number of coded symbols: a run of
// pixels that costs no bits is passed in one step.
//
// It errs on libwebp's side: what it calls damaged, libwebp refuses too.
// Where the format leaves room, it follows libwebp and lets a stream
// through for libwebp to judge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus::codecs {

enum class LosslessVerdict {
    Plausible,  // nothing found; libwebp may still refuse it
    Truncated,  // the data ends before the last pixel
    Corrupt,    // a code or a backward reference the format does not allow
};

// What a plausible stream was seen to use, for the tests that show a set
// of files covers the format.
struct LosslessStreamFeatures {
    bool transforms[4] = {};  // predictor, colour, subtract green, colour indexing
    unsigned cacheBits = 0;   // of the image itself
    std::uint32_t groups = 0; // prefix-code groups of the image itself
    std::uint64_t copies = 0;      // backward references read one by one
    std::uint64_t cacheCodes = 0;  // colour-cache indexes read one by one
};

LosslessVerdict CheckLosslessWebp(const BYTE* bitstream, std::size_t size,
                                  LosslessStreamFeatures* features = nullptr);

}  // namespace Gdiplus::codecs
