// The PNG encoder behind GdipSaveImageToFile, on libpng.
//
// Indexed bitmaps (1, 4 and 8 bits) become palette PNGs at their own bit
// depth: PLTE holds the palette in its own order, tRNS its alphas up to the
// last entry that is not opaque (no tRNS when all are), and the pixels are
// the indices unchanged. Indices beyond the palette are covered by extending
// the written palette with opaque black, which is how drawing reads them.
// 24bppRGB and 32bppRGB become RGB PNGs, 32bppARGB an RGBA PNG; every other
// format is converted to 32-bit ARGB as drawing does and written as RGBA.
// PixelFormat32bppCMYK is refused with NotImplemented.
#pragma once

#include <cstdio>

#include "platform/gdiplus/image.h"

namespace Gdiplus {

struct PngCompression {
    int level;     // zlib level, 0 to 9
    int strategy;  // zlib strategy (Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE...)
};

// Whether EncodePng can write bitmaps of this format.
bool CanEncodePng(PixelFormat format);

// What the encoder uses unless told otherwise; chosen by bench/png_encoder_bench.
PngCompression DefaultPngCompression();

// Writes the whole PNG stream to `file`. Win32Error when writing fails,
// OutOfMemory when buffers cannot be had, GenericError for anything else
// libpng refuses. The file is neither flushed nor closed.
Status EncodePng(const GpImage& image, std::FILE* file, PngCompression compression);

}  // namespace Gdiplus
