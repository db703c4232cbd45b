// Bitmaps built in code for the tests of the quantizer over bitmaps, and
// read-back of the indexed result.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap_handle.h"
#include "tests/quantizer/test_pixels.h"

// A 32-bit ARGB bitmap holding `pixels` (packed ARGB, top row first).
pigmo::imaging::BitmapOwner MakeArgbBitmap(const std::vector<std::uint32_t>& pixels, int width, int height);

// A bottom-up bitmap over caller memory: rows lie at decreasing addresses,
// so the top image row is at the highest address. The memory must outlive
// the bitmap.
struct BottomUpBitmap {
    std::vector<std::uint8_t> memory;
    pigmo::imaging::BitmapOwner handle;
};
BottomUpBitmap MakeBottomUpBitmap(const std::vector<std::uint32_t>& pixels, int width, int height,
                                  Gdiplus::PixelFormat format);

struct IndexedImage {
    std::vector<std::uint32_t> palette;
    std::uint32_t paletteFlags = 0;
    std::vector<std::uint8_t> bytes;  // one per pixel, top row first
};
IndexedImage ReadIndexed(pigmo::imaging::BitmapHandle& bitmap);

struct QuantizeOutcome {
    bool ok = false;
    IndexedImage image;
};
// Runs QuantizeImage on a fresh source and destination of that size, with
// the program's thread count (PIGMO_THREADS, else every CPU) or the one given.
QuantizeOutcome QuantizePixels(const std::vector<std::uint32_t>& pixels, int width, int height,
                               int alphaThreshold);
QuantizeOutcome QuantizePixels(const std::vector<std::uint32_t>& pixels, int width, int height,
                               int alphaThreshold, unsigned threads);

