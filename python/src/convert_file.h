// pigmo.convert_file: what PigmoCmd does, with exceptions for messages.
#pragma once

#include <pybind11/pybind11.h>

namespace pigmo_python {

void ConvertFile(const pybind11::object& source, const pybind11::object& output, const pybind11::object& alphaThreshold,
                 const pybind11::object& threads, const pybind11::object& refine, const pybind11::object& maxColors,
                 const pybind11::object& dither);

}  // namespace pigmo_python
