// Palette helpers shared by the decoders of indexed formats.
#include "platform/gdiplus/codecs/indexed_palette.h"

#include "platform/gdiplus/packed_index.h"

namespace Gdiplus::codecs {

// Builds evenly spaced grey palettes and pads short palettes to cover the pixel values a bitmap
// really uses.
std::vector<ARGB> GreyPalette(UINT entries) {
    std::vector<ARGB> palette(entries);
    for (UINT i = 0; i < entries; ++i) {
        BYTE level = entries > 1 ? static_cast<BYTE>(i * 255 / (entries - 1)) : 0;
        palette[i] = OpaqueColor(level, level, level);
    }
    return palette;
}

void CoverPixelIndexes(GpImage& image) {
    UINT bits = BitsInFormatCode(image.format);
    if (bits != 1 && bits != 4 && bits != 8) return;
    // A full palette, such as 16 entries at 4 bits, covers every possible index, so the pixels
    // need no scan.
    if (image.palette.size() >= (std::size_t{1} << bits)) return;
    UINT needed = HighestIndex(image) + 1;
    if (image.palette.size() < needed) image.palette.resize(needed, 0xFF000000u);
}

}  // namespace Gdiplus::codecs
