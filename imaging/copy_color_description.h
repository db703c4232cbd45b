#pragma once

#include "imaging/bitmap_handle.h"

// Gives the destination the property items that describe the source's
// colours: the ICC profile and its name, gamma, white point, primaries and
// sRGB rendering intent. Pixels and palette are left as they are. A failing
// operation is latched in the bitmap it was done on.
void CopyColorDescription(BitmapHandle& source, BitmapHandle& destination);
