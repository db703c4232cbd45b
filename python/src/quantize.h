// pigmo.quantize: pixels in any buffer to a palette and one index a pixel.
#pragma once

#include <pybind11/pybind11.h>

namespace pigmo_python {

// (palette, indices): numpy arrays of count × 4 and height × width bytes.
pybind11::tuple Quantize(const pybind11::object& pixels, const pybind11::object& alphaThreshold,
                         const pybind11::object& threads, const pybind11::object& refine,
                         const pybind11::object& maxColors, const pybind11::object& dither);

}  // namespace pigmo_python
