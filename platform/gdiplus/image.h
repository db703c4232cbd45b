// The bitmap behind a GpImage handle, shared by the platform's own files
// (bitmap operations, drawing, codecs, the encoder). Not for callers of the
// flat API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdiplus/gdiplus.h"
#include "platform/memory/zeroed_allocator.h"

namespace Gdiplus {

// A property item other than the ICC profile.
struct ImageProperty {
    PROPID id;
    WORD type;
    std::vector<BYTE> value;
};

struct GpImage {
    UINT width = 0;
    UINT height = 0;
    PixelFormat format = PixelFormatUndefined;
    INT stride = 0;        // signed distance between rows; negative for bottom-up caller memory
    BYTE* scan0 = nullptr; // the top image row
    // The rows, when the bitmap allocated them itself: zero pages that take
    // memory only as they are written, so that a decoder which fails early
    // has cost little.
    ZeroedArray<BYTE> ownPixels;
    UINT paletteFlags = 0;
    std::vector<ARGB> palette;
    std::vector<BYTE> iccProfile;  // embedded colour profile as decoded, kept but not applied;
                                   // the PropertyTagICCProfile item when not empty
    std::vector<ImageProperty> properties;  // the other property items, in the order recorded
    bool locked = false;
    // Whatever the bitmap was made from and must outlive it (a stream's
    // reference, say), released with the bitmap; the bitmap itself never
    // looks inside.
    std::shared_ptr<void> keepAlive;

    GpImage() = default;
    GpImage(const GpImage&) = delete;
    GpImage& operator=(const GpImage&) = delete;

    BYTE* Row(UINT y) const { return scan0 + static_cast<std::ptrdiff_t>(stride) * y; }
};

// Bits per pixel as the format code itself holds them (bits 8-15), for
// every code, known or not; the program's own PixelFormatBits (imaging/)
// is a fixed table instead, with 32 for every code it does not list.
constexpr UINT BitsInFormatCode(PixelFormat format) { return (static_cast<UINT>(format) >> 8) & 0xFF; }

// True for the palette formats (bit 16 of the code).
constexpr bool IsIndexedFormat(PixelFormat format) { return (format & 0x10000) != 0; }

// True for the formats a bitmap can be created in.
bool IsKnownFormat(PixelFormat format);

// Bytes in one row of width pixels, rounded up to a multiple of 4; 0 when
// the row would not fit in an INT.
std::size_t AlignedRowBytes(UINT width, PixelFormat format);

// Makes a bitmap that owns zeroed rows. Fails with InvalidParameter for a
// zero size or an unknown format, ValueOverflow when the size cannot be
// represented, OutOfMemory when the rows cannot be had or the bitmap would
// hold kMaxBitmapPixels or more.
Status NewBitmap(UINT width, UINT height, PixelFormat format, std::unique_ptr<GpImage>& image);

// Whether GdiplusStartup has been called without a matching shut-down.
bool IsStarted();

}  // namespace Gdiplus
