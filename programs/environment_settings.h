// The settings the two programs take from their environment, and nothing
// below them does: PIGMO_THREADS, PIGMO_MAX_SIDE and PIGMO_MAX_PIXELS; and
// for the console program alone PIGMO_REFINE, PIGMO_COLORS and
// PIGMO_DITHER, which the dialog never takes, keeping the specified output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/threads/parallel.h"
#include "quantizer/quantizer_settings.h"

struct EnvironmentSettings {
    unsigned threads;  // PIGMO_THREADS capped by the CPUs, else every CPU
    std::uint32_t maxSide;
    std::uint64_t maxPixels;
    // The quantizer's settings beyond the specified palette; the defaults
    // where a variable is unset or empty.
    unsigned refinePasses = 0;
    std::uint32_t maxColors = kMostColors;
    int dither = 0;
    // Why a value of those three was refused, naming the variable; empty
    // when none was. A refused value leaves its setting at the default, and
    // the program is not to run with it.
    std::string refused;
};

// Values of the first three that are not a positive decimal number (below
// the built-in limit, for the two limits) are ignored. PIGMO_REFINE takes a
// whole number of passes from 0 to kMostRefinePasses, PIGMO_COLORS a whole
// number from 2 to 256, PIGMO_DITHER a decimal number from 0 to 1 (its
// hundredths, rounded half up); anything else is refused.
EnvironmentSettings ReadEnvironmentSettings();

// The quantizer's settings for a program's alpha threshold, with the
// environment's settings beyond the specified palette.
QuantizerSettings QuantizerSettingsFrom(const EnvironmentSettings& environment, int alphaThreshold);

// Puts the settings in force for the imaging platform on the calling thread
// (its thread count and its decoders' limits) for as long as it lives.
class EnvironmentScope {
public:
    explicit EnvironmentScope(const EnvironmentSettings& environment);
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    pigmo::ScopedThreadCount threads_;
    Gdiplus::codecs::ScopedImageLimits limits_;
};
