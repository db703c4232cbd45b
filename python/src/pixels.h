// The caller's pixels as libpigmo reads them: its rows as they lie where the
// library can read them in place, else one packed RGBA copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

// Rows of four bytes a pixel: the caller's when their layout allows, else
// a packed copy (three channels get an opaque alpha). Needs no GIL.
struct Rows {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::unique_ptr<std::uint8_t[]> copy;
};

// False when memory for the copy runs out. A copy is made on up to
// `threads` threads (0: every CPU the thread may run on).
bool RowsOf(const PixelView& view, Rows& rows, unsigned threads);

}  // namespace pigmo_python
