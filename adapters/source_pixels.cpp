// The read lock on a 32-bit source for one quantizer run.
#include "adapters/source_pixels.h"

#include "adapters/row_walk.h"
#include "imaging/pixel_format_bits.h"

namespace pigmo::adapters {

using imaging::BitmapHandle;
using imaging::PixelFormatBits;
using quantizer::ChannelOrder;
using quantizer::PixelRows;

using namespace Gdiplus;

SourcePixels::SourcePixels(BitmapHandle& source, std::uint32_t width, std::uint32_t height) : source_(source) {
    rows_.width = width;
    rows_.height = height;
    const UINT lockWidth = source.GetWidth();
    const UINT lockHeight = source.GetHeight();
    const PixelFormat format = source.GetPixelFormat();

    const Rect rect{0, 0, static_cast<INT>(lockWidth), static_cast<INT>(lockHeight)};
    if (source.LockBits(rect, ImageLockModeRead, format, &data_) != Ok) return;
    // Set before the checks below, so that a locked bitmap whose rows are rejected is still
    // unlocked by the destructor.
    locked_ = true;
    if (PixelFormatBits(source.GetPixelFormat()) != 32 ||
        std::uint64_t{lockWidth} * lockHeight > std::uint64_t{width} * height)
        return;

    const RowWalk walk = RowsInAddressOrder(data_, lockHeight);
    rows_ = PixelRows{walk.first, walk.step, lockWidth, lockHeight, ChannelOrder::Bgra};
}

SourcePixels::~SourcePixels() {
    // A failed unlock is latched in the handle for its owner to read.
    if (locked_) (void)source_.UnlockBits(&data_);
}

}  // namespace pigmo::adapters
