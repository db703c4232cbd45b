// Four-byte numbers most significant byte first, as PNG chunks store them.
#pragma once

#include <cstdint>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

// PNG's four-byte numbers stop at 2^31 - 1; so does a chunk's length.
constexpr std::uint32_t kMaxPngNumber = 0x7FFFFFFF;

inline std::uint32_t ReadBigEndian32(const BYTE* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

inline void PutBigEndian32(std::uint32_t value, BYTE* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (24 - 8 * i));
}

}  // namespace Gdiplus
