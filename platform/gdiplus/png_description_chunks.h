// What a PNG says about its picture besides the colours: pHYs (the
// resolution), eXIf (here only ever the orientation) and its text chunks
// (tEXt, zTXt and iTXt, kept as stored), and the bitmap property items they
// are kept in between decoding and encoding.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/gdiplus/image.h"
#include "platform/gdiplus/png_color_chunks.h"

namespace Gdiplus {

// The chunks to write before the image data: pHYs when the image has a
// resolution in pixels per metre, eXIf with an orientation-only EXIF block
// when its orientation is other than 1, then its text chunks unchanged.
// Throws std::bad_alloc.
std::vector<PngChunk> PngDescriptionChunks(const GpImage& image);

// The text a decoder keeps of one file in all: the text chunks are copied
// twice on the way to the output (into the bitmap, then into the encoder's
// chunks), so that text which would take more than the memory budget of an
// image is dropped rather than held.
constexpr std::size_t kMaxKeptTextBytes = std::size_t{16} << 20;

// What a decoder keeps of a file's chunks: each at most this large, no
// more text chunks than this, and no more text in all than
// kMaxKeptTextBytes; what is over is dropped.
struct PngKeptChunkLimits {
    std::size_t maxChunkBytes;
    std::size_t maxTextChunks;
};

// Walks a whole PNG file (whose chunk lengths the decoder has checked) and
// records its pHYs in metres and its eXIf, each when it comes before the
// image data, and every text chunk with a correct CRC that follows the text
// rules (png_text_rules.h), in order while they fit the limits. Chunks that
// are damaged or break the rules are dropped; nothing here fails the
// decode. Throws std::bad_alloc.
void KeepPngDescriptionChunks(const BYTE* file, std::size_t size, const PngKeptChunkLimits& limits, GpImage& image);

}  // namespace Gdiplus
