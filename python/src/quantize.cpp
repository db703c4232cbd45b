#include "python/src/quantize.h"

#include <string>

#include <pybind11/numpy.h>

#include "python/src/errors.h"
#include "python/src/handles.h"
#include "python/src/pixels.h"
#include "python/src/settings.h"

namespace py = pybind11;

namespace pigmo_python {

namespace {

py::buffer_info RequestBuffer(const py::object& pixels) {
    if (!PyObject_CheckBuffer(pixels.ptr())) {
        throw py::type_error("pixels must support the buffer protocol (a numpy array, for one), not " +
                             std::string(py::str(py::type::handle_of(pixels).attr("__name__"))) +
                             "; for a Pillow image use pigmo.quantize_image");
    }
    // Strides and format, read-only: numpy hands out any view this way.
    return py::reinterpret_borrow<py::buffer>(pixels).request();
}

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

py::tuple Quantize(const py::object& pixels, long long alphaThreshold, long long threads, long long refine,
                   long long maxColors, double dither) {
    const Settings settings = MakeSettings(alphaThreshold, threads, {refine, maxColors, dither});
    const py::buffer_info buffer = RequestBuffer(pixels);
    const PixelView view = ViewOf(buffer);
    const Image image(pigmo_image_new());
    const Result result(pigmo_result_new());
    if (!image || !result) RaiseOutOfMemory("not enough memory for the image's handles");
    py::array_t<std::uint8_t> indices({static_cast<py::ssize_t>(view.height), static_cast<py::ssize_t>(view.width)});
    std::uint8_t* out = indices.mutable_data();

    // The exporter keeps the pixels alive and in place while the buffer is
    // held, so the copy and the library's run need no GIL.
    bool copied = true;
    int status = PIGMO_OK;
    {
        py::gil_scoped_release release;
        Rows rows;
        copied = RowsOf(view, rows, static_cast<unsigned>(threads));
        if (copied) {
            status = pigmo_image_set_rows(image.get(), rows.data, static_cast<std::uint32_t>(view.width),
                                          static_cast<std::uint32_t>(view.height), rows.stride, PIGMO_LAYOUT_RGBA);
        }
        if (copied && status == PIGMO_OK) status = pigmo_quantize(result.get(), settings.get(), image.get());
        if (copied && status == PIGMO_OK) {
            status = pigmo_result_indices(result.get(), out, view.width, view.width * view.height);
        }
    }
    if (!copied) RaiseOutOfMemory("not enough memory for the packed copy of the pixels");
    if (status != PIGMO_OK) {
        RaiseStatus(status,
                    ReasonOf(status, pigmo_result_reason(result.get()), pigmo_image_reason(image.get()),
                             pigmo_settings_reason(settings.get())),
                    py::none());
    }
    return py::make_tuple(PaletteOf(result.get()), indices);
}

}  // namespace pigmo_python
