// EXIF blocks: the TIFF-structured metadata that JPEG APP1 segments, WebP
// EXIF chunks and PNG eXIf chunks carry. Only the first directory is read,
// and only what describes how the stored pixels are shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

struct ExifFacts {
    WORD orientation = 0;  // 1 to 8; 0 when the block gives none
    // The resolution, when the block gives one in inches or centimetres.
    bool hasResolution = false;
    double xPerUnit = 0, yPerUnit = 0;
    bool centimetres = false;  // else inches
};

// Reads the block, which starts with its byte-order mark ("II" or "MM"); a
// leading "Exif\0\0", as JPEG has it, is skipped. A block that is damaged
// anywhere in its first directory gives nothing at all: a value read from
// a broken block is not to be trusted.
ExifFacts ReadExifBlock(const BYTE* data, std::size_t size);

// The smallest block that says `orientation` and nothing else.
std::vector<BYTE> OrientationOnlyExifBlock(WORD orientation);

}  // namespace Gdiplus
