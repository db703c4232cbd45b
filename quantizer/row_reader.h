// One task's way of reading rows four bytes a pixel, whatever their layout:
// four-byte rows are read where they lie; three-byte RGB rows are widened,
// a row at a time, into a row of the reader's own with an opaque alpha, so
// that a stage reads them as it reads the same pixels given as RGBA with
// alpha 255, and no copy of the whole image is made.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quantizer/pixel_rows.h"

namespace pigmo::quantizer {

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
    // Each pixel but the last is read as a word of its three bytes and the
    // next pixel's first, whose place the opaque alpha takes (alpha is the
    // high byte of a little-endian word); the last one's fourth byte may lie
    // past the rows, so its word is formed from its three bytes alone. A
    // row of no pixels has nothing to widen.
    void Widen(std::uint32_t y) {
        static_assert(std::endian::native == std::endian::little);
        held_ = y;
        if (pixels_.width == 0) return;
        const std::uint8_t* in = pixels_.Row(y);
        std::uint8_t* out = widened_.data();
        const std::uint32_t last = pixels_.width - 1;
        for (std::uint32_t x = 0; x < last; ++x) {
            std::uint32_t word;
            std::memcpy(&word, in + 3 * std::size_t{x}, sizeof word);
            word |= 0xFF000000u;
            std::memcpy(out + 4 * std::size_t{x}, &word, sizeof word);
        }
        const std::uint8_t* pixel = in + 3 * std::size_t{last};
        const std::uint32_t word =
            0xFF000000u | std::uint32_t{pixel[2]} << 16 | std::uint32_t{pixel[1]} << 8 | std::uint32_t{pixel[0]};
        std::memcpy(out + 4 * std::size_t{last}, &word, sizeof word);
    }

    const PixelRows& pixels_;
    std::vector<std::uint8_t> widened_;  // empty for rows of four bytes a pixel
    std::uint32_t held_ = UINT32_MAX;    // the row widened_ holds
};

}  // namespace pigmo::quantizer
