// The library's settings from the keyword arguments every call takes.
#pragma once

#include "python/src/handles.h"

namespace pigmo_python {

// The keywords beyond the specified palette, at their defaults the
// specified output.
struct Refinement {
    long long refine = 0;
    long long maxColors = 256;
    double dither = 0.0;  // 0 to 1, the share of each error passed on
};

// Raises ValueError, with the library's reason, for a value it refuses.
Settings MakeSettings(long long alphaThreshold, long long threads, const Refinement& refinement = {});

}  // namespace pigmo_python
