// An empty bitmap of a size and pixel format.
#pragma once

#include "imaging/bitmap_handle.h"

namespace pigmo::imaging {

// An empty bitmap. An empty owner when no handle object could be allocated;
// a handle with a null native image and the failing status latched when the
// platform refuses the size or format.
[[nodiscard]] BitmapOwner CreateBitmap(Gdiplus::UINT width, Gdiplus::UINT height, Gdiplus::PixelFormat format);

}  // namespace pigmo::imaging
