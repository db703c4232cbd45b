// One task's way of reading rows four bytes a pixel, whatever their layout:
// four-byte rows are read where they lie; three-byte RGB rows are widened,
// a row at a time, into a row of the reader's own with an opaque alpha, so
// that a stage reads them as it reads the same pixels given as RGBA with
// alpha 255, and no copy of the whole image is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quantizer/pixel_rows.h"

class RowReader {
public:
    // Takes a row's worth of memory for RGB rows (std::bad_alloc without it).
    explicit RowReader(const PixelRows& pixels)
        : pixels_(pixels), widened_(pixels.order == ChannelOrder::Rgb ? 4 * std::size_t{pixels.width} : 0) {}
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Row y, valid until the next call.
    const std::uint8_t* Row(std::uint32_t y) {
        if (widened_.empty()) return pixels_.Row(y);
        if (y != held_) Widen(y);
        return widened_.data();
    }

private:
    void Widen(std::uint32_t y) {
        const std::uint8_t* in = pixels_.Row(y);
        std::uint8_t* out = widened_.data();
        for (std::uint32_t x = 0; x < pixels_.width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
        held_ = y;
    }

    const PixelRows& pixels_;
    std::vector<std::uint8_t> widened_;  // empty for rows of four bytes a pixel
    std::uint32_t held_ = UINT32_MAX;    // the row widened_ holds
};
