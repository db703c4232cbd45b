// The settings of one library call: the caller's settings handle mapped
// onto the job's settings, which every step of the call is given.
#pragma once

#include "lib/handles.h"

namespace pigmo::lib {

// The settings of a call: the caller's, or the defaults for null.
struct Job {
    QuantizerSettings quantizer;
    int compression = PIGMO_COMPRESSION_DEFAULT;
};

Job JobOf(const pigmo_settings* settings);

// Ok when the image may be quantized under the job's limits; otherwise
// PIGMO_ELIMIT with the reason.
int CheckLimits(Reason& reason, std::uint32_t width, std::uint32_t height, const Job& job);

}  // namespace pigmo::lib
