// The extension module pigmo._pigmo; the package pigmo around it adds the
// Pillow side.
#include <pybind11/pybind11.h>

#include "python/src/convert_file.h"
#include "python/src/errors.h"
#include "pigmo.h"
#include "python/src/quantize.h"

namespace py = pybind11;
using namespace py::literals;

PYBIND11_MODULE(_pigmo, module) {
    module.doc() = "libpigmo for Python: true-colour pixels reduced to at most 256 colours with an alpha palette.";
    pigmo_python::AddErrors(module);

    module.def("quantize", &pigmo_python::Quantize, "pixels"_a, py::kw_only(), "alpha_threshold"_a = 1,
               "threads"_a = 0, "refine"_a = 0, "max_colors"_a = 256, "dither"_a = 0.0,
               R"(Reduces pixels to a palette of at most 256 colours, the last fully transparent.

pixels: any object with the buffer protocol (a numpy array, strided views
included) of unsigned bytes, shaped (height, width, 4) as RGBA with straight
alpha, or (height, width, 3) as opaque RGB. Rows that lie four bytes a pixel
are read in place; other layouts are packed into one copy first.
alpha_threshold: pixels of alpha at or below it (0 to 255) take the
transparent entry. threads: 0 for every CPU this thread may run on, else at
most that many. The result is the same for any thread count.
refine: 0 to 64 passes that move the palette toward the image's own
colours (8 recommended); max_colors: 2 to 256 entries, the transparent one
included; dither: 0 to 1.0, the share of each pixel's error passed on to
its neighbours. At their defaults the output is PigmoCmd's.

Returns (palette, indices): numpy uint8 arrays of shape (count, 4), RGBA,
and (height, width). Raises TypeError or ValueError for other item types,
shapes or settings, pigmo.InputError for an image over the limits and
pigmo.OutOfMemoryError. The GIL is released while the library works.)");

    module.def("convert_file", &pigmo_python::ConvertFile, "source"_a, "output"_a, py::kw_only(),
               "alpha_threshold"_a = 1, "threads"_a = 0, "refine"_a = 0, "max_colors"_a = 256, "dither"_a = 0.0,
               R"(Converts an image file into a palette PNG, as PigmoCmd does.

source: a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file (str, bytes or
os.PathLike); its format is found from its content and its colour
description is kept. output: the PNG to write; it appears only when complete,
and a failed run leaves an existing file as it was. The keywords are those
of pigmo.quantize.

Raises pigmo.InputError when the input cannot be read or is over the limits,
pigmo.SaveError when the output cannot be written, pigmo.OutOfMemoryError;
the exception's text is "PATH: REASON". The GIL is released meanwhile.)");

    module.def("library_version", &pigmo_version, "The version of the libpigmo this module runs on.");
    module.attr("VERSION") = PIGMO_VERSION_STRING;
}
