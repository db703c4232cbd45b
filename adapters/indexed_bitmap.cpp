#include "adapters/indexed_bitmap.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "adapters/row_walk.h"
#include "imaging/pixel_format_bits.h"

using namespace Gdiplus;

namespace {

// A ColorPalette record (flags, count, entries) in 32-bit words.
std::vector<std::uint32_t> MakePalette(const std::vector<std::uint32_t>& colors) {
    std::vector<std::uint32_t> record(2 + colors.size(), 0);
    record[0] = PaletteFlagsHasAlpha;
    record[1] = static_cast<std::uint32_t>(colors.size());
    std::copy(colors.begin(), colors.end(), record.begin() + 2);
    return record;
}

// The indices are already the bytes the bitmap stores, in scan order.
void WriteRows(const BitmapData& data, UINT width, UINT height, const QuantizedImage& quantizedImage) {
    if (width == 0) return;
    const RowWalk rows = RowsInAddressOrder(data, height);
    BYTE* row = rows.first;
    const std::uint8_t* next = quantizedImage.indices.data();
    for (UINT y = 0; y < height; ++y, row += rows.step, next += width) std::memcpy(row, next, width);
}

}  // namespace

IndexedWrite WriteIndexedBitmap(BitmapHandle& destination, const QuantizedImage& quantizedImage) {
    std::vector<std::uint32_t> palette = MakePalette(quantizedImage.palette);
    destination.SetPalette(reinterpret_cast<const ColorPalette*>(palette.data()));

    const PixelFormat format = destination.GetPixelFormat();
    const UINT lockHeight = destination.GetHeight();
    const UINT lockWidth = destination.GetWidth();
    BitmapData data{};
    const Rect rect{0, 0, static_cast<INT>(lockWidth), static_cast<INT>(lockHeight)};
    if (destination.LockBits(rect, ImageLockModeWrite, format, &data) != Ok) return IndexedWrite::NotLocked;

    const UINT width = destination.GetWidth();
    const UINT height = destination.GetHeight();
    // One byte a pixel from one index a pixel: a bitmap of another depth or
    // size would be written out of bounds, so it is refused instead.
    const bool fits = PixelFormatBits(format) == 8 && width == lockWidth && height == lockHeight &&
                      std::uint64_t{width} * height <= quantizedImage.indices.size() &&
                      !quantizedImage.palette.empty();
    if (fits)
        WriteRows(data, width, height, quantizedImage);
    else
        destination.Latch(InvalidParameter);

    destination.UnlockBits(&data);
    return fits ? IndexedWrite::Written : IndexedWrite::Refused;
}
