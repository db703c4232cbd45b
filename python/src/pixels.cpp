// The caller's pixels as libpigmo reads them where they lie.
#include "python/src/pixels.h"

#include <bit>
#include <string>

#include "python/src/errors.h"
#include "pigmo.h"

namespace py = pybind11;

namespace pigmo_python {

namespace {

std::string ShapeText(const py::buffer_info& buffer) {
    std::string text = "(";
    for (std::size_t i = 0; i < buffer.shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(buffer.shape[i]);
    }
    return text + (buffer.shape.size() == 1 ? ",)" : ")");
}

// struct-module codes for one unsigned byte, with or without a byte order.
bool IsUnsignedByte(const py::buffer_info& buffer) {
    if (buffer.itemsize != 1) return false;
    const std::string& format = buffer.format;
    return format == "B" || format == "<B" || format == ">B" || format == "=B" || format == "@B";
}

// The library's built-in limits in its own words: "65535 × 65535 or 2^30".
std::string LimitsText() {
    static_assert(std::has_single_bit(PIGMO_MAX_PIXELS + 1), "the pixel limit is told as a power of two");
    const std::string side = std::to_string(PIGMO_MAX_SIDE);
    return side + " × " + side + " or 2^" + std::to_string(std::countr_zero(PIGMO_MAX_PIXELS + 1));
}

// The library's own limits, applied before a copy is made so that a huge
// view (a broadcast one, for instance) is refused without allocating, with
// the reason the library gives.
void CheckLimits(std::size_t width, std::size_t height) {
    if (width <= PIGMO_MAX_SIDE && height <= PIGMO_MAX_SIDE && width * height <= PIGMO_MAX_PIXELS) return;
    RaiseStatus(PIGMO_ELIMIT,
                "image of " + std::to_string(width) + " × " + std::to_string(height) + " pixels is over the limit of " +
                    LimitsText() + " pixels",
                py::none());
}

}  // namespace

PixelView ViewOf(const py::buffer_info& buffer) {
    if (!IsUnsignedByte(buffer)) {
        throw py::type_error("pixels must be unsigned bytes (numpy.uint8), not items of format '" + buffer.format +
                             "' and size " + std::to_string(buffer.itemsize));
    }
    if (buffer.ndim != 3 || (buffer.shape[2] != 3 && buffer.shape[2] != 4)) {
        throw py::value_error("pixels must be of shape (height, width, 4) for RGBA or (height, width, 3) for RGB, "
                              "not " + ShapeText(buffer));
    }
    if (buffer.shape[0] == 0 || buffer.shape[1] == 0) {
        throw py::value_error("pixels must hold at least one row and one column, not shape " + ShapeText(buffer));
    }
    PixelView view;
    view.data = static_cast<const std::uint8_t*>(buffer.ptr);
    view.height = static_cast<std::size_t>(buffer.shape[0]);
    view.width = static_cast<std::size_t>(buffer.shape[1]);
    view.channels = static_cast<std::size_t>(buffer.shape[2]);
    for (int i = 0; i < 3; ++i) view.strides[i] = buffer.strides[i];
    CheckLimits(view.width, view.height);
    return view;
}

// Adjacent channels, adjacent pixels, rows in order and apart by at least a
// row's length.
Rows RowsOf(const PixelView& view) {
    const auto pixelBytes = static_cast<std::ptrdiff_t>(view.channels);
    const auto rowBytes = static_cast<std::ptrdiff_t>(view.channels * view.width);
    if (view.strides[2] != 1) return {};
    if (view.width > 1 && view.strides[1] != pixelBytes) return {};
    if (view.height > 1 && view.strides[0] < rowBytes) return {};
    const int layout = view.channels == 4 ? PIGMO_LAYOUT_RGBA : PIGMO_LAYOUT_RGB;
    return {layout, view.height > 1 ? static_cast<std::size_t>(view.strides[0]) : static_cast<std::size_t>(rowBytes)};
}

}  // namespace pigmo_python
