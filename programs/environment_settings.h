// The settings the two programs take from their environment, and nothing
// below them does: PIGMO_THREADS, PIGMO_MAX_SIDE and PIGMO_MAX_PIXELS.
#pragma once

#include <cstdint>

#include "quantizer/quantizer_settings.h"

// The text as a positive decimal number of at most `most`; 0 when it is
// null, empty, malformed, 0 or larger.
std::uint64_t PositiveDecimal(const char* text, std::uint64_t most);

// The job's settings for a program's alpha threshold: PIGMO_THREADS capped
// by the CPUs (every CPU without it), the limits lowered by PIGMO_MAX_SIDE
// and PIGMO_MAX_PIXELS. Values that are not a positive decimal number
// (up to 1024 threads, up to the built-in limit for the two limits) are
// ignored.
QuantizerSettings ReadEnvironmentSettings(int alphaThreshold);
