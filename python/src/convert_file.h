// pigmo.convert_file: what PigmoCmd does, with exceptions for messages.
#pragma once

#include <pybind11/pybind11.h>

namespace pigmo_python {

void ConvertFile(const pybind11::object& source, const pybind11::object& output, long long alphaThreshold,
                 long long threads, long long refine, long long maxColors, double dither);

}  // namespace pigmo_python
