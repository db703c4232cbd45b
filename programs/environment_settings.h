// The settings the two programs take from their environment, and nothing
// below them does: PIGMO_THREADS, PIGMO_MAX_SIDE and PIGMO_MAX_PIXELS.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/threads/parallel.h"
#include "quantizer/quantizer_settings.h"

struct EnvironmentSettings {
    unsigned threads;  // PIGMO_THREADS capped by the CPUs, else every CPU
    std::uint32_t maxSide;
    std::uint64_t maxPixels;
};

// Values that are not a positive decimal number (below the built-in limit,
// for the two limits) are ignored.
EnvironmentSettings ReadEnvironmentSettings();

// The quantizer's settings for a program's alpha threshold.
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
