// Device-independent bitmaps: the header, masks, palette and pixel rows that
// BMP files and icon entries share.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/gdiplus/codecs/byte_reader.h"
#include "platform/gdiplus/image.h"

namespace Gdiplus::codecs {

enum DibCompression : UINT {
    DibRgb = 0,
    DibRle8 = 1,
    DibRle4 = 2,
    DibBitfields = 3,
    DibAlphaBitfields = 6,
};

struct DibHeader {
    UINT headerSize = 0;
    UINT width = 0;
    UINT height = 0;  // rows, always positive
    bool topDown = false;
    UINT bitCount = 0;
    UINT compression = DibRgb;
    UINT redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;  // 0 when the file gives none
    std::size_t paletteOffset = 0;
    UINT paletteEntries = 0;
    UINT paletteEntrySize = 4;  // 3 in the old 12-byte header
    std::size_t tablesEnd = 0;  // first byte after header, masks and palette
};

// Reads and checks the header that starts at `offset`, with its masks and
// palette. InvalidParameter for a malformed or truncated header,
// NotImplemented for a compression this reader does not decode.
Status ReadDibHeader(const ByteReader& file, std::size_t offset, DibHeader& header);

// Decodes the pixels at pixelOffset into a new bitmap in the closest format:
// 1/4/8bppIndexed (RLE too), 16bppRGB555/RGB565/ARGB1555, 24bppRGB,
// 32bppRGB (4th byte unused) or 32bppARGB for alpha masks and other masks.
Status DecodeDibPixels(const ByteReader& file, const DibHeader& header, std::size_t pixelOffset,
                       std::unique_ptr<GpImage>& image);

}  // namespace Gdiplus::codecs
