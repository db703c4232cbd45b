// What one run of the quantizer is given besides the pixels. Every setting
// is passed in: the quantizer reads no environment and keeps no state.
#pragma once

#include <cstdint>

#include "quantizer/pixel_rows.h"

// Pixel counts of 2^30 or more are never quantized: every per-pixel loop
// and array counts in 32 bits.
constexpr std::uint64_t kMaxQuantizedPixels = (std::uint64_t{1} << 30) - 1;
constexpr std::uint32_t kMaxQuantizedSide = 65535;
// The most threads a job may ask for; more are taken as a request for no
// bound of its own (every CPU).
constexpr unsigned kMaxThreads = 1024;

struct QuantizerSettings {
    int alphaThreshold = 1;  // pixels at or below this alpha are transparent
    unsigned threads = 1;    // the stages use at most this many, the caller's included
    std::uint32_t maxSide = kMaxQuantizedSide;
    std::uint64_t maxPixels = kMaxQuantizedPixels;
};

// Whether an image of this size may be quantized under these settings.
inline bool WithinLimits(std::uint64_t width, std::uint64_t height, const QuantizerSettings& settings) {
    return width <= settings.maxSide && height <= settings.maxSide && width * height <= settings.maxPixels &&
           width * height <= kMaxQuantizedPixels;
}
