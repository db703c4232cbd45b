// The chunks of a PNG file held in memory, read in order.
#include "platform/gdiplus/png_chunk_reader.h"

#include <zlib.h>

#include <cstdint>

#include "platform/gdiplus/big_endian.h"
#include "platform/gdiplus/png_chunk_writer.h"

namespace Gdiplus {

namespace {

// Steps through the chunks of a PNG in memory by offset and computes from its header how many
// bytes the samples take. PngChunkReader::Next checks each length against the buffer before moving
// on, and the views it fills point into that buffer, which must outlive them. Next leaves the CRC
// unchecked, so a caller that relies on a chunk's data asks CrcMatches itself.
std::uint64_t SamplesPerPixel(BYTE colorType) {
    switch (colorType) {
    case 2: return 3;  // RGB
    case 4: return 2;  // grey and alpha
    case 6: return 4;  // RGBA
    default: return 1;  // grey, palette
    }
}

bool IsLetter(BYTE c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::uint64_t PngHeader::SampleBytes() const {
    const std::uint64_t pixels = std::uint64_t{width} * height;  // under 2^64
    const std::uint64_t bits = SamplesPerPixel(colorType) * bitDepth;
    // At 64 bits a pixel, 2^58 pixels or more overflow. The test for 0 keeps a zero bit depth out
    // of the division.
    if (bits != 0 && pixels > UINT64_MAX / bits) return UINT64_MAX;
    // Rows are not padded to whole bytes: 3 by 3 pixels of 1 bit give 9 / 8 = 1.
    return pixels * bits / 8;
}

PngHeader ReadPngHeader(const BYTE* file) {
    // Skips the signature, then the chunk's length and type.
    const BYTE* body = file + kPngSignatureBytes + 8;
    PngHeader header;
    header.width = ReadBigEndian32(body);
    header.height = ReadBigEndian32(body + 4);
    header.bitDepth = body[8];
    header.colorType = body[9];
    header.interlace = body[12];
    return header;
}

bool PngChunkView::CrcMatches() const {
    // Type and data: at most kMaxPngChunkBytes + 4, which a uInt holds.
    const auto crc = static_cast<std::uint32_t>(crc32(0, type, static_cast<uInt>(length + 4)));
    return crc == ReadBigEndian32(data + length);
}

bool PngChunkView::Named() const {
    for (int i = 0; i < 4; ++i)
        if (!IsLetter(type[i])) return false;
    return true;
}

std::string PngChunkView::QuotedName() const {
    if (!Named()) return "unnamed";
    // Six quotes, of which the middle four give way to the type.
    std::string name(6, '\'');
    name.replace(1, 4, reinterpret_cast<const char*>(type), 4);
    return name;
}

std::string PngChunkView::ShownName() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Four bytes of up to four characters each need 16; the length, not a terminator, ends the
    // text.
    char name[17];
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
        if (IsLetter(type[i])) {
            name[length++] = static_cast<char>(type[i]);
            continue;
        }
        name[length++] = '[';
        name[length++] = kDigits[type[i] >> 4];
        name[length++] = kDigits[type[i] & 15];
        name[length++] = ']';
    }
    return std::string(name, length);
}

bool PngChunkReader::Next(PngChunkView& chunk, std::string& failure) {
    // An empty chunk takes 12 bytes: length, type and CRC. The first test keeps the subtraction
    // from wrapping.
    if (at_ > size_ || size_ - at_ < 12) {
        failure = "truncated PNG data";
        return false;
    }
    chunk.length = ReadBigEndian32(file_ + at_);
    chunk.type = file_ + at_ + 4;
    chunk.data = chunk.type + 4;
    if (chunk.length > kMaxPngChunkBytes) {
        failure = "PNG " + chunk.QuotedName() + " chunk of impossible length";
        return false;
    }
    // Subtracting on the right avoids an overflow in the sum; the check above guarantees those 12
    // bytes. On failure at_ stays at this chunk.
    if (chunk.length > size_ - at_ - 12) {
        failure = "truncated PNG data";
        return false;
    }
    at_ += 12 + std::size_t{chunk.length};
    return true;
}

}  // namespace Gdiplus
