// The PNG encoder behind GdipSaveImageToFile.
//
// Indexed bitmaps (1, 4 and 8 bits) become palette PNGs at their own bit
// depth: PLTE holds the palette in its own order, tRNS its alphas up to the
// last entry that is not opaque (no tRNS when all are), and the pixels are
// the indices unchanged and unfiltered. Indices beyond the palette are
// covered by extending the written palette with opaque black, which is how
// drawing reads them. 24bppRGB and 32bppRGB become RGB PNGs, 32bppARGB an
// RGBA PNG; every other format is converted to 32-bit ARGB as drawing does
// and written as RGBA. PixelFormat32bppCMYK is refused with NotImplemented.
//
// The image data is cut into pieces of whole rows, about a megabyte each,
// compressed at the same time on several threads and written in order as
// they are done. Where the pieces are cut depends on the image alone, so the
// file is the same for any thread count.
#pragma once

#include <cstdio>
#include <span>
#include <vector>

#include "platform/gdiplus/image.h"
#include "platform/gdiplus/image_codecs.h"
#include "platform/gdiplus/png_chunk_writer.h"
#include "platform/threads/job_progress.h"

namespace Gdiplus {

// The highest libdeflate level the encoder takes.
constexpr int kMaxPngLevel = 12;

struct PngCompression {
    int level;         // libdeflate level, 0 (stored) to kMaxPngLevel
    unsigned threads;  // at most this many threads compress (0 as 1)
    // Told each batch of pieces compressed; once it is stopped the encoder
    // returns Aborted, its output unfinished. Null for none.
    pigmo::JobProgress* progress = nullptr;
};

// Whether EncodePng can write bitmaps of this format.
bool CanEncodePng(PixelFormat format);

// What the encoder uses unless told otherwise; chosen by bench/png_encoder_bench.
PngCompression DefaultPngCompression();

// Writes the whole PNG stream to `file`, with `extraChunks` in their order
// after IHDR and before PLTE and the image data (such as a color
// description: iCCP, sRGB, gAMA, cHRM).
// InvalidParameter for a level out of range or an extra chunk too large,
// Win32Error when writing fails, OutOfMemory when buffers cannot be had,
// GenericError when compression fails. The file is neither flushed nor
// closed; after a failure it holds part of a stream.
Status EncodePng(const GpImage& image, std::FILE* file, PngCompression compression,
                 std::span<const PngChunk> extraChunks = {});

}  // namespace Gdiplus
