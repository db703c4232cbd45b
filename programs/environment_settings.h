// The settings the two programs take from their environment, and nothing
// below them does: PIGMO_THREADS, PIGMO_MAX_SIDE and PIGMO_MAX_PIXELS; and
// for the console program alone PIGMO_REFINE, PIGMO_COLORS and
// PIGMO_DITHER, which the dialog never reads, keeping the specified output.
#pragma once

#include <cstdint>
#include <string>

#include "quantizer/quantizer_settings.h"

// The text as a positive decimal number of at most `most`; 0 when it is
// null, empty, malformed, 0 or larger.
std::uint64_t PositiveDecimal(const char* text, std::uint64_t most);

// The job's settings for a program's alpha threshold: PIGMO_THREADS capped
// by the CPUs (every CPU without it), the limits lowered by PIGMO_MAX_SIDE
// and PIGMO_MAX_PIXELS. Values that are not a positive decimal number
// (up to 1024 threads, up to the built-in limit for the two limits) are
// ignored.
pigmo::quantizer::QuantizerSettings ReadEnvironmentSettings(int alphaThreshold);

// Puts into `settings` what goes beyond the specified palette: PIGMO_REFINE
// a whole number of passes from 0 to kMostRefinePasses, PIGMO_COLORS a whole
// number from 2 to 256, PIGMO_DITHER a decimal number from 0 to 1 (its
// hundredths, rounded half up); an unset or empty variable leaves its
// setting at the default. False, with the reason naming the variable in
// `refused`, for a value none of them takes: the program is not to run.
bool ReadQualitySettings(pigmo::quantizer::QuantizerSettings& settings, std::string& refused);
