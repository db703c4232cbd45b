// The chunks of a PNG file held whole in memory, read in order, and the
// header its IHDR chunk holds. The checks made before decoding, the direct
// reader of 8-bit RGB and RGBA rows and the keeper of the description
// chunks all walk the file through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

constexpr std::size_t kPngSignatureBytes = 8;

// What IHDR says of the image.
struct PngHeader {
    UINT width = 0;
    UINT height = 0;
    BYTE bitDepth = 0;
    BYTE colorType = 0;
    BYTE interlace = 0;

    // The samples alone, without filter bytes: less than the image data
    // inflates to. UINT64_MAX when the product does not fit.
    std::uint64_t SampleBytes() const;
};

// The header of a file whose first chunk is a 13-byte IHDR (which
// the decoder has made sure of).
PngHeader ReadPngHeader(const BYTE* file);

struct PngChunkView {
    const BYTE* type = nullptr;  // the four type bytes, the data follows
    const BYTE* data = nullptr;
    std::uint32_t length = 0;

    bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
    // A decoder must understand a critical chunk (upper-case first letter).
    bool Critical() const { return (type[0] & 0x20) == 0; }
    bool CrcMatches() const;
    // Whether the type is four ASCII letters, as it must be.
    bool Named() const;
    // The type in quotes, or "unnamed" when it is not four letters.
    std::string QuotedName() const;
    // The type as libpng's messages show it: a byte that is not a letter
    // as two hexadecimal digits in brackets.
    std::string ShownName() const;
};

class PngChunkReader {
public:
    // From the chunk at `at` (the first after the signature by default).
    PngChunkReader(const BYTE* file, std::size_t size, std::size_t at = kPngSignatureBytes)
        : file_(file), size_(size), at_(at) {}

    // The next chunk, whole within the file. False at the end of the file
    // or before a chunk cut short, with the reason in `failure`.
    bool Next(PngChunkView& chunk, std::string& failure);

    // Where the next chunk starts.
    std::size_t Offset() const { return at_; }

private:
    const BYTE* file_;
    std::size_t size_;
    std::size_t at_;
};

}  // namespace Gdiplus
