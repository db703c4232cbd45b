// A stage's read lock on the 32-bit source bitmap, with its rows in the order
// the quantizer visits them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/bitmap_handle.h"
#include "quantizer/row_walk.h"

class SourcePixels {
public:
    // Locks the whole source for reading in its own format. The rows are
    // readable only when the lock succeeded, the format has 32 bits per
    // pixel and the image holds at most `capacity` pixels (the size the
    // run's arrays were made for); otherwise nothing is to be read.
    // Failures are latched in the source.
    SourcePixels(BitmapHandle& source, std::uint64_t capacity);
    ~SourcePixels();
    SourcePixels(const SourcePixels&) = delete;
    SourcePixels& operator=(const SourcePixels&) = delete;

    bool Readable() const { return readable_; }
    Gdiplus::UINT Width() const { return width_; }
    Gdiplus::UINT Height() const { return height_; }

    // The y-th row visited: rows in increasing address order, whatever the
    // sign of the stride. Each pixel is 4 bytes, blue, green, red, alpha.
    const Gdiplus::BYTE* Row(Gdiplus::UINT y) const { return rows_.first + static_cast<std::ptrdiff_t>(y) * rows_.step; }

private:
    BitmapHandle& source_;
    Gdiplus::BitmapData data_{};
    bool locked_ = false;
    bool readable_ = false;
    Gdiplus::UINT width_ = 0;
    Gdiplus::UINT height_ = 0;
    RowWalk rows_{nullptr, 0};
};
