// pigmo.quantize.
#include "python/src/quantize.h"

#include <string>

#include <pybind11/numpy.h>

#include "python/src/errors.h"
#include "python/src/interrupt.h"
#include "python/src/handles.h"
#include "python/src/pixels.h"
#include "python/src/settings.h"

namespace py = pybind11;

namespace pigmo_python {

namespace {

// Tests for the buffer protocol before requesting, so that an object without it gets a TypeError
// naming its type. The returned buffer_info holds the export until it is destroyed or assigned
// over.
py::buffer_info RequestBuffer(const py::object& pixels) {
    if (!PyObject_CheckBuffer(pixels.ptr())) {
        throw py::type_error("pixels must support the buffer protocol (a numpy array, for one), not " +
                             std::string(py::str(py::type::handle_of(pixels).attr("__name__"))) +
                             "; for a Pillow image use pigmo.quantize_image");
    }
    // Strides and format, read-only: numpy hands out any view this way.
    return py::reinterpret_borrow<py::buffer>(pixels).request();
}

// A view whose rows the library cannot read in place, as rows it can: numpy
// packs it into one C-ordered copy.
py::object PackedCopy(const py::object& pixels) {
    // Only a MemoryError gets past this catch to the raise at the end; whatever else numpy throws
    // goes to the caller unchanged.
    try {
        return py::module_::import("numpy").attr("ascontiguousarray")(pixels);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_MemoryError)) throw;
    }
    RaiseOutOfMemory("not enough memory for the packed copy of the pixels");
}

// Asks for the count first, since it sizes the array: 3 colours make a 3 × 4 array, and the
// library is told it may fill 12 bytes. Needs the GIL, because it creates a numpy array.
py::array_t<std::uint8_t> PaletteOf(const pigmo_result* result) {
    std::uint32_t count = 0;
    int status = pigmo_result_palette_count(result, &count);
    if (status != PIGMO_OK) RaiseStatus(status, ReasonOf(status, pigmo_result_reason(result)), py::none());
    py::array_t<std::uint8_t> palette({static_cast<py::ssize_t>(count), py::ssize_t{4}});
    status = pigmo_result_palette(result, palette.mutable_data(), 4 * static_cast<std::size_t>(count));
    if (status != PIGMO_OK) RaiseStatus(status, ReasonOf(status, pigmo_result_reason(result)), py::none());
    return palette;
}

}  // namespace

py::tuple Quantize(const py::object& pixels, const py::object& alphaThreshold, const py::object& threads,
                   const py::object& refine, const py::object& maxColors, const py::object& dither) {
    // Settings come first, so a bad keyword raises before the pixels are looked at.
    const Settings settings = MakeSettings(alphaThreshold, threads, {refine, maxColors, dither});
    // Declared after the settings it is given, so it is destroyed before them.
    const InterruptWatch interrupts(settings.get());
    py::object source = pixels;
    py::buffer_info buffer = RequestBuffer(source);
    PixelView view = ViewOf(buffer);
    Rows rows = RowsOf(view);
    // The first ViewOf has already refused bad shapes and item types, so only a well-formed image
    // is copied. Buffer, view and rows must then all be taken again: the old ones describe the
    // caller's memory, not the copy. The copy is C-ordered, with positive, packed strides.
    if (rows.layout == 0) {
        source = PackedCopy(pixels);
        buffer = RequestBuffer(source);
        view = ViewOf(buffer);
        rows = RowsOf(view);
    }
    const Image image(pigmo_image_new());
    const Result result(pigmo_result_new());
    if (!image || !result) RaiseOutOfMemory("not enough memory for the image's handles");
    py::array_t<std::uint8_t> indices({static_cast<py::ssize_t>(view.height), static_cast<py::ssize_t>(view.width)});
    // Fetched while the GIL is still held; the block below works through plain pointers and
    // numbers and must touch no Python object.
    std::uint8_t* out = indices.mutable_data();

    // The exporter keeps the pixels alive and in place while the buffer is
    // held, so the library's run needs no GIL.
    int status = PIGMO_OK;
    {
        py::gil_scoped_release release;
        status = pigmo_image_set_rows(image.get(), view.data, static_cast<std::uint32_t>(view.width),
                                      static_cast<std::uint32_t>(view.height), rows.stride, rows.layout);
        // Each step runs only if the one before succeeded, so status keeps the first failure.
        if (status == PIGMO_OK) status = pigmo_quantize(result.get(), settings.get(), image.get());
        // Index rows are packed, so the row stride is the width: a 640 × 480 image has a stride of
        // 640 in a buffer of 307200 bytes.
        if (status == PIGMO_OK) status = pigmo_result_indices(result.get(), out, view.width, view.width * view.height);
    }
    if (status != PIGMO_OK) {
        // Back under the GIL, an interrupt gets its chance to raise before the status becomes an
        // ordinary error.
        InterruptWatch::RaiseIfInterrupted(status);
        // The status does not say which call failed, so the reasons of all three handles are
        // passed on.
        RaiseStatus(status,
                    ReasonOf(status, pigmo_result_reason(result.get()), pigmo_image_reason(image.get()),
                             pigmo_settings_reason(settings.get())),
                    py::none());
    }
    return py::make_tuple(PaletteOf(result.get()), indices);
}

}  // namespace pigmo_python
