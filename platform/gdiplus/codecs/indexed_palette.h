// Palette helpers shared by the decoders of indexed formats.
#pragma once

#include <vector>

#include "platform/gdiplus/image.h"

namespace Gdiplus::codecs {

// entries opaque greys from black to white, evenly spaced.
std::vector<ARGB> GreyPalette(UINT entries);

// Files may hold pixel values past the end of their palette. Extends the
// palette of an indexed bitmap with opaque black entries so that every
// pixel names an entry, and no reader of the bitmap indexes past it.
void CoverPixelIndexes(GpImage& image);

constexpr ARGB OpaqueColor(BYTE red, BYTE green, BYTE blue) {
    return 0xFF000000u | (ARGB{red} << 16) | (ARGB{green} << 8) | blue;
}

}  // namespace Gdiplus::codecs
