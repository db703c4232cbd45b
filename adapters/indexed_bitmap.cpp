// The quantizer's result written into an 8-bit indexed bitmap.
#include "adapters/indexed_bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "adapters/row_walk.h"
#include "imaging/pixel_format_bits.h"
#include "platform/threads/parallel.h"

namespace pigmo::adapters {

using imaging::BitmapHandle;
using imaging::PixelFormatBits;
using quantizer::QuantizedImage;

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

// A band of rows a thread, of this many bytes at least: the copy writes
// fresh pages, whose faults cost more than the copy itself and are taken
// apart on each thread.
constexpr std::size_t kLeastBytesPerBand = std::size_t{1} << 18;

// The indices are already the bytes the bitmap stores, in scan order.
void WriteRows(const BitmapData& data, UINT width, UINT height, const QuantizedImage& quantizedImage,
               unsigned threads) {
    if (width == 0 || height == 0) return;
    const RowWalk rows = RowsInAddressOrder(data, height);
    const std::size_t bands =
        std::min<std::size_t>({std::max(1u, threads), height, std::size_t{width} * height / kLeastBytesPerBand + 1});
    pigmo::RunTasks(bands, threads, [&](std::size_t band) {
        const auto first = static_cast<UINT>(height * band / bands);
        const auto last = static_cast<UINT>(height * (band + 1) / bands);
        BYTE* row = rows.first + rows.step * static_cast<std::ptrdiff_t>(first);
        const std::uint8_t* next = quantizedImage.indices.data() + std::size_t{first} * width;
        for (UINT y = first; y < last; ++y, row += rows.step, next += width) std::memcpy(row, next, width);
    });
}

}  // namespace

IndexedWrite WriteIndexedBitmap(BitmapHandle& destination, const QuantizedImage& quantizedImage, unsigned threads) {
    std::vector<std::uint32_t> palette = MakePalette(quantizedImage.palette);
    // Every failure below is latched in the handle, where the caller reads it
    // once the write is over; but a palette without memory is the shortage
    // the quantizer's own allocations report, not a refused bitmap.
    if (destination.SetPalette(reinterpret_cast<const ColorPalette*>(palette.data())) == OutOfMemory)
        throw std::bad_alloc();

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
        WriteRows(data, width, height, quantizedImage, threads);
    else
        (void)destination.Latch(InvalidParameter);

    (void)destination.UnlockBits(&data);
    return fits ? IndexedWrite::Written : IndexedWrite::Refused;
}

}  // namespace pigmo::adapters
