// The extension module pigmo._pigmo; the package pigmo around it holds the
// functions users call, with their documentation, and the Pillow side.
#include <pybind11/pybind11.h>

#include "python/src/convert_file.h"
#include "python/src/errors.h"
#include "pigmo.h"
#include "python/src/quantize.h"

namespace py = pybind11;
using namespace py::literals;

// Each docstring opens with the signature in the form inspect.signature
// reads from a builtin ("name(...)\n--\n\n"), in place of pybind11's own
// line, which it cannot read. Every argument is taken as an object and
// checked by the module itself, so that a bad one gets a short message of
// its own rather than pybind11's, which prints the arguments whole.
PYBIND11_MODULE(_pigmo, module) {
    py::options options;
    options.disable_function_signatures();
    module.doc() = "libpigmo for Python: true-colour pixels reduced to at most 256 colours with an alpha palette.";
    pigmo_python::AddErrors(module);

    module.def("quantize", &pigmo_python::Quantize, "pixels"_a, py::kw_only(), "alpha_threshold"_a = 1,
               "threads"_a = 0, "refine"_a = 0, "max_colors"_a = 256, "dither"_a = 0.0,
               "quantize(pixels, *, alpha_threshold=1, threads=0, refine=0, max_colors=256, dither=0.0)\n--\n\n"
               "(palette, indices) for uint8 pixels of shape (height, width, 4) RGBA or (height, width, 3) RGB;\n"
               "see pigmo.quantize.");

    module.def("convert_file", &pigmo_python::ConvertFile, "source"_a, "output"_a, py::kw_only(),
               "alpha_threshold"_a = 1, "threads"_a = 0, "refine"_a = 0, "max_colors"_a = 256, "dither"_a = 0.0,
               "convert_file(source, output, *, alpha_threshold=1, threads=0, refine=0, max_colors=256, "
               "dither=0.0)\n--\n\n"
               "Converts an image file into a palette PNG, as PigmoCmd does; see pigmo.convert_file.");

    module.def("library_version", &pigmo_version,
               "library_version()\n--\n\nThe version of the libpigmo this module runs on, as it runs.");
    module.attr("VERSION") = PIGMO_VERSION_STRING;
    // The suffixes of the formats the library reads, for the batch to find
    // such files by.
    module.attr("IMAGE_SUFFIXES") = py::tuple(py::str(pigmo_input_suffixes()).attr("split")());
}
