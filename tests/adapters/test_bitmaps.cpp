// Bitmaps built in code for the tests of the quantizer over bitmaps.
#include "test_bitmaps.h"

#include <cstring>

#include <gtest/gtest.h>

#include "imaging/create_bitmap.h"
#include "platform/threads/parallel.h"
#include "programs/environment_settings.h"
#include "programs/quantize_image.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;

using namespace Gdiplus;

namespace {

// Turns vectors of packed ARGB values into bitmaps and reads an 8-bit result back into vectors, so
// that tests can compare plain values. PutPixel fixes the memory order as blue, green, red, alpha:
// 0xFF010203 is stored as 03 02 01 FF. QuantizePixels chains the steps: MakeArgbBitmap,
// QuantizeImage into a new indexed bitmap, then ReadIndexed.
void PutPixel(std::uint8_t* at, std::uint32_t argb) {
    at[0] = static_cast<std::uint8_t>(argb);
    at[1] = static_cast<std::uint8_t>(argb >> 8);
    at[2] = static_cast<std::uint8_t>(argb >> 16);
    at[3] = static_cast<std::uint8_t>(argb >> 24);
}

}  // namespace

BitmapOwner MakeArgbBitmap(const std::vector<std::uint32_t>& pixels, int width, int height) {
    BitmapOwner bitmap = CreateBitmap(width, height, PixelFormat32bppARGB);
    if (!bitmap || !bitmap->NativeImage()) return bitmap;
    BitmapData data{};
    Rect rect{0, 0, width, height};
    if (bitmap->LockBits(rect, ImageLockModeWrite, PixelFormat32bppARGB, &data) != Ok) return bitmap;
    for (int y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride;
        // `pixels` must hold at least width * height values; nothing here checks its length.
        for (int x = 0; x < width; ++x) PutPixel(row + 4 * x, pixels[static_cast<std::size_t>(y) * width + x]);
    }
    // A failed unlock stays latched for the test to see; the creation
    // status, Ok by now, is cleared so that only later failures show.
    if (bitmap->UnlockBits(&data) == Ok) (void)bitmap->GetLastStatus();
    return bitmap;
}

BottomUpBitmap MakeBottomUpBitmap(const std::vector<std::uint32_t>& pixels, int width, int height,
                                  PixelFormat format) {
    BottomUpBitmap result;
    const int rowBytes = 4 * width;
    // The bitmap will point into this buffer. Moving the struct keeps the buffer's address, and
    // `handle`, declared after `memory`, is destroyed before it.
    result.memory.assign(static_cast<std::size_t>(rowBytes) * height, 0);
    // With width 1 and height 2 a row is 4 bytes and `top` is offset 4: image row 0 goes to offset
    // 4, row 1 to offset 0.
    std::uint8_t* top = result.memory.data() + static_cast<std::ptrdiff_t>(height - 1) * rowBytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            PutPixel(top - static_cast<std::ptrdiff_t>(y) * rowBytes + 4 * x,
                     pixels[static_cast<std::size_t>(y) * width + x]);
    GpBitmap* native = nullptr;
    // The negative stride makes GDI+ step down from `top` to reach the next image row.
    Status status = GdipCreateBitmapFromScan0(width, height, -rowBytes, format, top, &native);
    result.handle.reset(new BitmapHandle(native, status));
    return result;
}

IndexedImage ReadIndexed(BitmapHandle& bitmap) {
    IndexedImage image;
    GpImage* native = bitmap.NativeImage();
    INT size = 0;
    // Flags and Count take the first 8 bytes of a ColorPalette, so a smaller size has no header to
    // read.
    if (GdipGetImagePaletteSize(native, &size) == Ok && size >= 8) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
        auto* palette = reinterpret_cast<ColorPalette*>(buffer.data());
        if (GdipGetImagePalette(native, palette, size) == Ok) {
            image.paletteFlags = palette->Flags;
            image.palette.resize(palette->Count);
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (palette->Count) std::memcpy(image.palette.data(), palette->Entries, 4 * palette->Count);
        }
    }
    UINT width = 0, height = 0;
    if (GdipGetImageWidth(native, &width) != Ok || GdipGetImageHeight(native, &height) != Ok) return image;
    BitmapData data{};
    Rect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (GdipBitmapLockBits(native, &rect, ImageLockModeRead, PixelFormat8bppIndexed, &data) != Ok) return image;
    for (UINT y = 0; y < height; ++y) {
        auto* row = static_cast<const std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride;
        // Copies width bytes and leaves out the padding up to Stride, so pixel (x, y) is at y *
        // width + x.
        image.bytes.insert(image.bytes.end(), row, row + width);
    }
    // A bitmap left locked reads as no pixels, which no comparison accepts.
    if (GdipBitmapUnlockBits(native, &data) != Ok) image.bytes.clear();
    return image;
}

QuantizeOutcome QuantizePixels(const std::vector<std::uint32_t>& pixels, int width, int height,
                               int alphaThreshold) {
    return QuantizePixels(pixels, width, height, alphaThreshold, ReadEnvironmentSettings(alphaThreshold).threads);
}

QuantizeOutcome QuantizePixels(const std::vector<std::uint32_t>& pixels, int width, int height,
                               int alphaThreshold, unsigned threads) {
    QuantizeOutcome outcome;
    BitmapOwner source = MakeArgbBitmap(pixels, width, height);
    BitmapOwner destination = CreateBitmap(width, height, PixelFormat8bppIndexed);
    outcome.ok = QuantizeImage(*source, *destination, alphaThreshold, threads);
    // The destination is read back even when quantizing failed, so check `ok` before trusting the
    // image.
    outcome.image = ReadIndexed(*destination);
    return outcome;
}
