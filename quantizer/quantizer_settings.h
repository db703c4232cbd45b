// What one run of the quantizer is given besides the pixels. Every setting
// is passed in: the quantizer reads no environment and keeps no state.
#pragma once

#include <cstdint>

#include "platform/threads/job_progress.h"
#include "quantizer/pixel_rows.h"

namespace pigmo::quantizer {

class QuantizerScratch;

// Pixel counts of 2^30 or more are never quantized: every per-pixel loop
// and array counts in 32 bits.
constexpr std::uint64_t kMaxQuantizedPixels = (std::uint64_t{1} << 30) - 1;
constexpr std::uint32_t kMaxQuantizedSide = 65535;
// The most threads a job may ask for; more are taken as a request for no
// bound of its own (every CPU).
constexpr unsigned kMaxThreads = 1024;

// Beyond the palette the box splitting makes, each off by default.
constexpr unsigned kMostRefinePasses = 64;
// Palette entries, the fully transparent last one included: the most is
// the budget every run starts from, 255 boxes and that entry.
constexpr std::uint32_t kLeastColors = 2;
constexpr std::uint32_t kMostColors = 256;
// Strength of the error diffusion, in hundredths of the whole error.
constexpr int kMostDither = 100;

struct QuantizerSettings {
    int alphaThreshold = 1;  // pixels at or below this alpha are transparent
    unsigned threads = 1;    // the stages use at most this many, the caller's included
    std::uint32_t maxSide = kMaxQuantizedSide;
    std::uint64_t maxPixels = kMaxQuantizedPixels;
    // Passes of the refinement after the palette is made, 0 for none.
    unsigned refinePasses = 0;
    // The palette's entries at most, the transparent one included.
    std::uint32_t maxColors = kMostColors;
    // The share of each pixel's error diffused to its neighbours, 0 to
    // kMostDither; 0 maps every pixel to its nearest entry.
    int dither = 0;
    // Told how far the run has come, and asked whether to go on; null for
    // a caller that does not ask.
    pigmo::JobProgress* progress = nullptr;
    // Memory kept between the runs of one caller, null for a run that
    // takes its own; the same result either way.
    QuantizerScratch* scratch = nullptr;
};

// Whether an image of this size may be quantized under these settings.
inline bool WithinLimits(std::uint64_t width, std::uint64_t height, const QuantizerSettings& settings) {
    return width <= settings.maxSide && height <= settings.maxSide && width * height <= settings.maxPixels &&
           width * height <= kMaxQuantizedPixels;
}

}  // namespace pigmo::quantizer
