// The two numbers of an LZ77 backward reference in lossless WebP: a length
// or distance is a prefix symbol plus raw extra bits, and a distance code
// of 1..120 names a pixel close by in two dimensions, which becomes a
// scan-line distance with the image's width.
#pragma once

#include <cstdint>

#include "platform/gdiplus/codecs/lossless_bit_reader.h"

namespace Gdiplus::codecs::lossless {

constexpr unsigned kLengthSymbols = 24;
constexpr unsigned kDistanceSymbols = 40;

// Whether a prefix symbol stands for a value with no extra bits (1..4).
constexpr bool HasNoExtraBits(unsigned prefix) { return prefix < 4; }

// The value of a prefix symbol, reading its extra bits.
inline std::uint32_t PrefixValue(unsigned prefix, BitReader& bits) {
    if (HasNoExtraBits(prefix)) return prefix + 1;
    unsigned extraBits = (prefix - 2) >> 1;
    std::uint32_t offset = (2 + (prefix & 1)) << extraBits;
    return offset + bits.Read(extraBits) + 1;
}

// The scan-line distance of a distance code in an image `width` pixels wide.
std::uint32_t ScanLineDistance(std::uint32_t code, std::uint32_t width);

}  // namespace Gdiplus::codecs::lossless
