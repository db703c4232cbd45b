// The caller's pixels as libpigmo reads them where they lie: RGBA or RGB
// rows, any row stride, pixels and channels packed within a row.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pybind11/pybind11.h>

namespace pigmo_python {

// A height × width × channels view of bytes with strides in bytes, any sign.
struct PixelView {
    const std::uint8_t* data = nullptr;
    std::size_t height = 0;
    std::size_t width = 0;
    std::size_t channels = 0;
    std::ptrdiff_t strides[3] = {0, 0, 0};
};

// Checks shape and item type: TypeError for items that are not single
// unsigned bytes, ValueError for another shape or an empty image, and
// pigmo.InputError for an image over the library's limits (checked here,
// before any copy is made).
PixelView ViewOf(const pybind11::buffer_info& buffer);

// The rows as the library takes them in place: the layout (PIGMO_LAYOUT_RGBA
// or PIGMO_LAYOUT_RGB) and the row stride; a layout of 0 when the view's
// layout (a column step, reversed or overlapping rows, planes) is not one of
// them.
struct Rows {
    int layout = 0;
    std::size_t stride = 0;
};
Rows RowsOf(const PixelView& view);

}  // namespace pigmo_python
