// The result handle: the palette and indices of the last image quantized
// into it.
#include <cstring>
#include <new>
#include <string>

#include "lib/handles.h"

using pigmo::lib::Fail;

namespace {

// PIGMO_OK when the result holds an image. The read calls take a const
// result and leave its reason alone: their status says it all.
int Holds(const pigmo_result* result) {
    if (!result) return PIGMO_EINVAL;
    if (!result->image) return PIGMO_ENOIMAGE;
    return PIGMO_OK;
}

}  // namespace

extern "C" {

pigmo_result* pigmo_result_new(void) { return new (std::nothrow) pigmo_result; }

void pigmo_result_free(pigmo_result* result) { delete result; }

const char* pigmo_result_reason(const pigmo_result* result) { return result ? result->reason.Text() : "no result"; }

int pigmo_result_size(const pigmo_result* result, uint32_t* width, uint32_t* height) {
    if (int status = Holds(result)) return status;
    if (!width || !height) return PIGMO_EINVAL;
    *width = result->width;
    *height = result->height;
    return PIGMO_OK;
}

int pigmo_result_palette_count(const pigmo_result* result, uint32_t* count) {
    if (int status = Holds(result)) return status;
    if (!count) return PIGMO_EINVAL;
    *count = static_cast<uint32_t>(result->image->palette.size());
    return PIGMO_OK;
}

int pigmo_result_palette(const pigmo_result* result, uint8_t* rgba, size_t size) {
    if (int status = Holds(result)) return status;
    const std::vector<std::uint32_t>& palette = result->image->palette;
    if (!rgba || size < 4 * palette.size()) return PIGMO_EINVAL;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint32_t argb = palette[i];
        rgba[4 * i + 0] = static_cast<uint8_t>(argb >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(argb >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(argb);
        rgba[4 * i + 3] = static_cast<uint8_t>(argb >> 24);
    }
    return PIGMO_OK;
}

int pigmo_result_indices(const pigmo_result* result, uint8_t* indices, size_t stride, size_t size) {
    if (int status = Holds(result)) return status;
    const std::size_t width = result->width;
    const std::size_t height = result->height;
    if (!indices || stride < width) return PIGMO_EINVAL;
    // (height - 1) rows of stride bytes and a last row of width bytes.
    if (height - 1 > (SIZE_MAX - width) / stride || size < (height - 1) * stride + width) return PIGMO_EINVAL;
    const std::uint8_t* from = result->image->indices.data();
    for (std::size_t y = 0; y < height; ++y) std::memcpy(indices + y * stride, from + y * width, width);
    return PIGMO_OK;
}

int pigmo_result_indices_view(const pigmo_result* result, const uint8_t** indices) {
    if (int status = Holds(result)) return status;
    if (!indices) return PIGMO_EINVAL;
    *indices = result->image->indices.data();
    return PIGMO_OK;
}

}  // extern "C"
