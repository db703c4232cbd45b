// The image data of the most common PNG files, 8-bit RGB and RGBA without
// interlacing, read without libpng's row machinery: the IDAT chunks are
// walked with their CRCs checked, inflated as one stream, unfiltered and
// stored blue first. libpng reads every other layout.
//
// After the last row the file is judged as libpng judges it: the stream
// must reach its end within the IDAT chunks (data past the image is let
// go, as libpng lets it go), and every critical chunk up to IEND must have
// the right CRC.
#pragma once

#include <cstddef>

#include "platform/gdiplus/codecs/decode_progress.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/image.h"
#include "platform/threads/populate_ahead.h"

namespace Gdiplus::codecs {

// Reads `image`'s rows (24bppRGB from 3 channels, 32bppARGB from 4) from
// the IDAT chunks of `file`, the first of which has its data at `idat`.
// Ok; InvalidParameter with the failure reason set for damaged data, or
// OutOfMemory. Rows not reached stay as they were.
Status ReadTrueColorRows(const BYTE* file, std::size_t size, std::size_t idat, unsigned channels, GpImage& image,
                         pigmo::PopulateAhead& ahead, DecodeProgress& progress);

}  // namespace Gdiplus::codecs
