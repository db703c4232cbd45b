// A PNG's colour description, its iCCP, sRGB, gAMA and cHRM chunks, and the
// bitmap property items it is kept in between decoding and encoding.
//
// sRGB becomes PropertyTagSRGBRenderingIntent (the byte as stored), gAMA
// PropertyTagGamma (100000 / its value, as the rational 100000 over the
// value), cHRM PropertyTagWhitePoint and PropertyTagPrimaryChromaticities
// (each value over 100000), the iCCP name PropertyTagICCProfileDescriptor
// and its profile PropertyTagICCProfile.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gdiplus/image.h"
#include "platform/gdiplus/png_chunk_writer.h"

namespace Gdiplus {

// The chunks that describe the image's colours, to be written after IHDR and
// before PLTE: iCCP when the image has an ICC profile that a PNG can carry
// (one lcms2 can open, of RGB data), else sRGB; then gAMA and cHRM. Items a
// PNG cannot express are left out. Throws std::bad_alloc.
std::vector<PngChunk> PngColorChunks(const GpImage& image);

// The chunks a decoder hands to KeepPngColorChunk as stored, as libpng's
// keep-unknown-chunks list: NUL-separated names.
constexpr char PngRawColorChunkNames[] = "sRGB\0gAMA\0cHRM";
constexpr int PngRawColorChunkCount = 3;

// Records a decoded sRGB, gAMA or cHRM chunk as the image's property items.
// A chunk of another type, or of the wrong length, is ignored. Throws
// std::bad_alloc.
void KeepPngColorChunk(GpImage& image, const char* type, const BYTE* data, std::size_t size);

}  // namespace Gdiplus
