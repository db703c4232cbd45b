// The image handle: a view of the caller's rows, checked once when set.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "lib/handles.h"

using pigmo::quantizer::ChannelOrder;
using pigmo::quantizer::PixelRows;

using pigmo::lib::Fail;
using pigmo::lib::FailWith;

namespace {

// Keeps a view of the caller's pixel rows and refuses those it cannot describe. Setting rows drops
// the old view, checks pointer, size, layout and stride in turn, and stores the new view only once
// they all pass. A refusal on a live handle leaves a sentence in its reason.
ChannelOrder OrderOf(int layout) {
    switch (layout) {
    case PIGMO_LAYOUT_RGBA: return ChannelOrder::Rgba;
    case PIGMO_LAYOUT_RGB: return ChannelOrder::Rgb;
    // Only BGRA gets here, since the layout check in pigmo_image_set_rows has already refused
    // other values.
    default: return ChannelOrder::Bgra;
    }
}

}  // namespace

extern "C" {

pigmo_image* pigmo_image_new(void) { return new (std::nothrow) pigmo_image; }

void pigmo_image_free(pigmo_image* image) { delete image; }

const char* pigmo_image_reason(const pigmo_image* image) { return image ? image->reason.Text() : "no image"; }

int pigmo_image_set_rows(pigmo_image* image, const void* pixels, uint32_t width, uint32_t height, size_t stride,
                         int layout) {
    if (!image) return PIGMO_EINVAL;
    // Cleared before the checks, so a refused call leaves the handle without rows instead of with
    // the previous image's.
    image->rows = PixelRows{};
    pigmo::lib::Reason& reason = image->reason;
    if (!pixels) return Fail(reason, PIGMO_EINVAL, "no pixels");
    // Zero height has to be refused before the stride limit below, which divides by it.
    if (width == 0 || height == 0)
        return FailWith(reason, PIGMO_EINVAL, [&] {
            return "image of " + std::to_string(width) + " \u00d7 " + std::to_string(height) + " pixels is empty";
        });
    if (layout != PIGMO_LAYOUT_RGBA && layout != PIGMO_LAYOUT_BGRA && layout != PIGMO_LAYOUT_RGB)
        return FailWith(reason, PIGMO_EINVAL,
                        [&] { return "layout " + std::to_string(layout) + " is not RGBA, BGRA or RGB"; });
    const ChannelOrder order = OrderOf(layout);
    // Widened to 64 bits first, as a 32-bit product could wrap. A width of 5 needs 15 bytes in RGB
    // and 20 otherwise, so a stride of 16 passes for RGB alone.
    const std::uint64_t rowBytes = std::uint64_t{width} * (order == ChannelOrder::Rgb ? 3 : 4);
    if (stride < rowBytes)
        return FailWith(reason, PIGMO_EINVAL, [&] {
            return "stride of " + std::to_string(stride) + " bytes is shorter than a row of " +
                   std::to_string(rowBytes) + " bytes";
        });
    // The last row's end must be addressable from the first.
    if (stride > static_cast<std::size_t>(PTRDIFF_MAX) / height)
        return FailWith(reason, PIGMO_EINVAL,
                        [&] { return "stride of " + std::to_string(stride) + " bytes is too large"; });
    image->rows = PixelRows{static_cast<const std::uint8_t*>(pixels), static_cast<std::ptrdiff_t>(stride), width,
                            height, order};
    reason.Clear();
    return PIGMO_OK;
}

}  // extern "C"
