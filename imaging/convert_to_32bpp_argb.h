// A bitmap brought to 32-bit ARGB by one draw of the whole image.
#pragma once

#include "imaging/bitmap_handle.h"

namespace pigmo::imaging {

// Brings a bitmap to PixelFormat32bppARGB by one draw of the whole image.
// Returns `source` itself when it already has that format (nothing is
// copied), a new handle owned by the caller otherwise, or nullptr when the
// copy could not be made or drawn (the source keeps its owner).
[[nodiscard]] BitmapHandle* ConvertTo32bppArgb(BitmapHandle& source);

}  // namespace pigmo::imaging
