// Device bitmaps: pixels ready for the screen, premultiplied 32-bit values
// 0xAARRGGBB, rows top-down without padding.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdiplus/gdiplus.h"

struct DeviceBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

using HBITMAP = DeviceBitmap*;

// Releases a device bitmap; false for nullptr.
bool DeleteObject(HBITMAP bitmap);

namespace Gdiplus {

// A device bitmap of the image composited over `background` (ARGB, not
// premultiplied). Every pixel format converts as drawing converts it; with
// background 0 transparent pixels stay transparent, so whatever is behind
// the bitmap shows through them. The caller deletes the result.
Status GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB background);

}  // namespace Gdiplus
