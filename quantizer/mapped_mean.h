// The palette entry of the pixels the mapping gave an index: one rule for
// the mapping over the pixels and for the same palette made over the
// distinct colours.
#pragma once

#include <cstdint>

namespace pigmo::quantizer {

// The mean of `n` pixels whose channels, their own alpha, sum to these; 0
// for no pixel. Colour means truncate; the alpha mean rounds half up, so
// that a few pixels just below 255 among opaque ones leave the entry
// opaque. The low 8 bits of each are packed as ARGB.
constexpr std::uint32_t MappedMean(std::int64_t alpha, std::int64_t red, std::int64_t green, std::int64_t blue,
                                   std::int64_t n) {
    if (n <= 0) return 0;
    return static_cast<std::uint32_t>(((alpha + n / 2) / n) & 0xFF) << 24 |
           static_cast<std::uint32_t>((red / n) & 0xFF) << 16 | static_cast<std::uint32_t>((green / n) & 0xFF) << 8 |
           static_cast<std::uint32_t>((blue / n) & 0xFF);
}

}  // namespace pigmo::quantizer
