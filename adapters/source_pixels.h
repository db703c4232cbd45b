// A read lock on a 32-bit source bitmap for the time of one quantizer run,
// with its rows in the order the quantizer visits them.
#pragma once

#include <cstdint>

#include "imaging/bitmap_handle.h"
#include "quantizer/pixel_rows.h"

namespace pigmo::adapters {

class SourcePixels {
public:
    // Locks the whole source for reading in its own format. `width` and
    // `height` are the size the caller queried: the rows are readable only
    // when the lock succeeded, the format has 32 bits per pixel and the
    // locked image holds no more pixels than that size; otherwise they are
    // unreadable rows of that size. Failures are latched in the source.
    SourcePixels(imaging::BitmapHandle& source, std::uint32_t width, std::uint32_t height);
    ~SourcePixels();
    SourcePixels(const SourcePixels&) = delete;
    SourcePixels& operator=(const SourcePixels&) = delete;

    // Rows in increasing address order, whatever the sign of the stride;
    // each pixel is 4 bytes, blue, green, red, alpha.
    const quantizer::PixelRows& Rows() const { return rows_; }

private:
    imaging::BitmapHandle& source_;
    Gdiplus::BitmapData data_{};
    bool locked_ = false;
    quantizer::PixelRows rows_;
};

}  // namespace pigmo::adapters
