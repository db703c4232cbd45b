/*
 * Keeps a bitmap locked for reading from constructor to destructor; the size stays zero and the
 * rows null unless every check passes.
 */
#include "quantizer/source_pixels.h"

#include "imaging/pixel_format_bits.h"

using namespace Gdiplus;

SourcePixels::SourcePixels(BitmapHandle& source, std::uint64_t capacity) : source_(source) {
    const UINT width = source.GetWidth();
    const UINT height = source.GetHeight();
    const PixelFormat format = source.GetPixelFormat();

    const Rect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (source.LockBits(rect, ImageLockModeRead, format, &data_) != Ok) return;
    // Set before the checks below, so that the destructor also unlocks a bitmap whose pixels are
    // refused.
    locked_ = true;
    if (PixelFormatBits(source.GetPixelFormat()) != 32 || std::uint64_t{width} * height > capacity) return;

    readable_ = true;
    width_ = width;
    height_ = height;
    rows_ = RowsInAddressOrder(data_, height);
}

SourcePixels::~SourcePixels() {
    if (locked_) source_.UnlockBits(&data_);
}
