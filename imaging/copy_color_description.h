// The description of the stored pixels, copied from source to destination.
#pragma once

#include "imaging/bitmap_handle.h"

namespace pigmo::imaging {

// Gives the destination the property items that describe how the source's
// stored pixels are to be seen: the ICC profile and its name, gamma, white
// point, primaries and sRGB rendering intent; the orientation and the
// resolution; and a PNG's text chunks. Pixels and palette are left as they
// are, and so is every other item (camera, place, thumbnails). A failing
// operation is latched in the bitmap it was done on.
void CopyColorDescription(BitmapHandle& source, BitmapHandle& destination);

}  // namespace pigmo::imaging
