// The library's settings from the keyword arguments every call takes.
#pragma once

#include <pybind11/pybind11.h>

#include "python/src/handles.h"

namespace pigmo_python {

// Raises TypeError for a value that is not an integer, ValueError, with the
// library's reason, for one it refuses.
Settings MakeSettings(const pybind11::handle& alphaThreshold, const pybind11::handle& threads);

// The keywords beyond the specified palette: refine and max_colors
// integers, dither a number from 0 to 1.
struct Refinement {
    pybind11::handle refine;
    pybind11::handle maxColors;
    pybind11::handle dither;
};
Settings MakeSettings(const pybind11::handle& alphaThreshold, const pybind11::handle& threads,
                      const Refinement& refinement);

}  // namespace pigmo_python
