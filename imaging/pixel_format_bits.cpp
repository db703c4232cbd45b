// Bits per pixel of a pixel format code.
#include "imaging/pixel_format_bits.h"

namespace pigmo::imaging {

using namespace Gdiplus;

int PixelFormatBits(PixelFormat format) {
    switch (format) {
    case PixelFormat1bppIndexed: return 1;
    case PixelFormat4bppIndexed: return 4;
    case PixelFormat8bppIndexed: return 8;
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat16bppARGB1555:
    case PixelFormat16bppGrayScale: return 16;
    case PixelFormat24bppRGB: return 24;
    case PixelFormat48bppRGB: return 48;
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB: return 64;
    // The 32-bit formats have no case of their own and get their 32 here. A format of another
    // depth needs its own case above, or it is counted as 32 bits.
    default: return 32;
    }
}

}  // namespace pigmo::imaging
