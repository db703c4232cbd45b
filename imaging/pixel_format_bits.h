// Bits per pixel of a pixel format code.
#pragma once

#include "platform/gdiplus/gdiplus.h"

namespace pigmo::imaging {

// Bits per pixel of a pixel format code by a fixed table; any code the table
// does not list, 0 included, gives 32, whatever the code's own bits say.
int PixelFormatBits(Gdiplus::PixelFormat format);

}  // namespace pigmo::imaging
