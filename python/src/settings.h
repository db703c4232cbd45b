// The library's settings from the keyword arguments every call takes.
#pragma once

#include "python/src/handles.h"

namespace pigmo_python {

// Raises ValueError, with the library's reason, for a value it refuses.
Settings MakeSettings(long long alphaThreshold, long long threads);

}  // namespace pigmo_python
