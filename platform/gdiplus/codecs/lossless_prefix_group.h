// The five prefix codes that code the pixels of one part of a lossless WebP
// image: green with the backward-reference lengths and the colour cache's
// indexes, then red, blue, alpha and the backward-reference distances.
#pragma once

#include <cstdint>

#include "platform/gdiplus/codecs/lossless_bit_reader.h"
#include "platform/gdiplus/codecs/lossless_prefix_code.h"

namespace Gdiplus::codecs::lossless {

// A group whose symbols cost no bits codes the same thing over and over, so
// a walk over its pixels can pass them in one step.
enum class FixedSymbol : std::uint8_t {
    None,   // symbols cost bits
    Pixel,  // each symbol is one pixel: a literal or a colour-cache index
    Copy,   // each symbol is the same backward reference
};

struct PrefixGroup {
    PrefixCode green, red, blue, alpha, distance;
    FixedSymbol fixed = FixedSymbol::None;
    std::uint32_t copyLength = 0;        // for FixedSymbol::Copy
    std::uint32_t copyDistanceCode = 0;  // the same, before the image's width maps it
};

// Reads the five codes; false when one is not a code the format allows.
// cacheBits is 0 for an image without a colour cache.
bool ReadPrefixGroup(BitReader& bits, PrefixCodeStore& store, unsigned cacheBits, PrefixGroup& group);

}  // namespace Gdiplus::codecs::lossless
