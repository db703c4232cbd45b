// Icon files: the largest entry (by area, then by bit depth; the first of
// equals) as 32bppARGB. An entry is a PNG file or a device-independent
// bitmap of twice the icon's height: the colour rows, then a 1-bit mask
// whose set bits are transparent. 32-bit entries carry their own alpha; one
// whose alpha is all zero is an old-style icon, which the mask describes.
#include <cstring>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/dib.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/packed_index.h"

namespace Gdiplus::codecs {

namespace {

// The 16-bit entry count at byte 4 ends here, and the entries follow at once.
constexpr std::size_t kDirectoryOffset = 6;
constexpr std::size_t kEntrySize = 16;

struct IconEntry {
    UINT width;
    UINT height;
    UINT bitCount;
    // Length and position as the file states them; PickLargest checks them only for the entry it
    // picks.
    std::size_t bytes;
    std::size_t offset;
};

// Each side is a single byte, so 0 stands for 256. The caller must have checked that all 16 bytes
// at `at` exist.
IconEntry ReadEntry(const ByteReader& file, std::size_t at) {
    UINT width = file.U8(at), height = file.U8(at + 1);
    return {width ? width : 256, height ? height : 256, file.U16(at + 6), file.U32(at + 8), file.U32(at + 12)};
}

// Strict on both keys, so of equal entries the earlier one stays. 48x48 at 4 bits beats 32x32 at
// 32 bits, since 2304 > 1024; depth only breaks ties of area.
bool Larger(const IconEntry& a, const IconEntry& b) {
    std::uint64_t areaA = std::uint64_t{a.width} * a.height, areaB = std::uint64_t{b.width} * b.height;
    return areaA != areaB ? areaA > areaB : a.bitCount > b.bitCount;
}

Status PickLargest(const ByteReader& file, IconEntry& best) {
    UINT count = file.U16(4);
    // Covers the whole directory at once, so the loop below can read without checks: three entries
    // need bytes 6 to 53.
    if (count == 0 || !file.Has(kDirectoryOffset, std::uint64_t{count} * kEntrySize)) {
        SetFailureReason("ICO: directory longer than the file");
        return InvalidParameter;
    }
    best = ReadEntry(file, kDirectoryOffset);
    for (UINT i = 1; i < count; ++i) {
        IconEntry entry = ReadEntry(file, kDirectoryOffset + i * kEntrySize);
        if (Larger(entry, best)) best = entry;
    }
    // A bad range in an entry that lost does no harm, but a bad winner fails the file; there is no
    // fallback to the next largest.
    if (file.Has(best.offset, best.bytes)) return Ok;
    SetFailureReason("ICO: entry runs past the end of the file");
    return InvalidParameter;
}

// Indexed formats look the colour up unchecked, so every pixel value must name a palette entry.
// Direct formats hold blue, green, red in that order.
ARGB ColorAt(const GpImage& colors, UINT x, UINT y) {
    const BYTE* row = colors.Row(y);
    switch (colors.format) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed: return colors.palette[PackedIndex(row, x, BitsInFormatCode(colors.format))];
    case PixelFormat24bppRGB: return 0xFF000000u | row[3 * x] | (ARGB{row[3 * x + 1]} << 8) | (ARGB{row[3 * x + 2]} << 16);
    default: {  // 32 bits: the 4th byte is alpha
        const BYTE* p = row + 4 * x;
        return p[0] | (ARGB{p[1]} << 8) | (ARGB{p[2]} << 16) | (ARGB{p[3]} << 24);
    }
    }
}

void StorePixel(GpImage& image, UINT x, UINT y, ARGB color) { std::memcpy(image.Row(y) + 4 * x, &color, 4); }

bool AnyAlpha(const GpImage& colors) {
    // ColorAt makes 24-bit pixels opaque, so without this test they would seem to carry alpha and
    // the mask would be ignored.
    if (BitsInFormatCode(colors.format) != 32) return false;
    for (UINT y = 0; y < colors.height; ++y)
        for (UINT x = 0; x < colors.width; ++x)
            if (ColorAt(colors, x, y) >> 24) return true;
    return false;
}

// Rows of the mask run bottom-up like the colour rows.
bool Masked(const ByteReader& file, std::size_t maskOffset, std::size_t maskRowBytes, UINT height, UINT x, UINT y) {
    // With 32 rows, y = 0 reads stored row 31.
    const BYTE* row = file.data + maskOffset + maskRowBytes * (height - 1 - y);
    return PackedIndex(row, x, 1) != 0;
}

Status DecodeDibEntry(const ByteReader& entry, std::unique_ptr<GpImage>& image) {
    DibHeader header;
    Status status = ReadDibHeader(entry, 0, header);
    if (status != Ok) return status;
    // The stored height counts colour and mask rows together, 64 for a 32-row icon. Halving it
    // before DecodeDibPixels keeps the mask from being decoded as colours.
    header.height /= 2;
    // A stored height of 1 halves to 0. The offsets and row order used for the mask hold only for
    // uncompressed, bottom-up rows.
    if (header.height == 0 || header.topDown || header.compression != DibRgb) {
        SetFailureReason("ICO: invalid bitmap entry");
        return InvalidParameter;
    }
    if (header.bitCount == 16) {
        SetFailureReason("ICO: 16-bit entries are not supported");
        return NotImplemented;
    }

    std::unique_ptr<GpImage> colors;
    status = DecodeDibPixels(entry, header, header.tablesEnd, colors);
    if (status != Ok) return status;
    // Rows are padded to 4 bytes: 20 pixels at 4 bits are 80 bits, (80 + 31) / 32 * 4 = 12 bytes.
    std::size_t colorBytes = (std::size_t{header.width} * header.bitCount + 31) / 32 * 4 * header.height;
    std::size_t maskOffset = header.tablesEnd + colorBytes;
    std::size_t maskRowBytes = (std::size_t{header.width} + 31) / 32 * 4;
    bool hasMask = entry.Has(maskOffset, maskRowBytes * header.height);
    bool ownAlpha = AnyAlpha(*colors);
    // Only a 32-bit entry with some nonzero alpha may come without a mask.
    if (!ownAlpha && !hasMask) {
        SetFailureReason("ICO: entry without alpha or mask");
        return InvalidParameter;
    }

    status = CheckBitmapSize(header.width, header.height, PixelFormat32bppARGB);
    if (status != Ok) return status;
    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(header.width, header.height, PixelFormat32bppARGB, decoded);
    if (status != Ok) return status;
    for (UINT y = 0; y < header.height; ++y) {
        for (UINT x = 0; x < header.width; ++x) {
            ARGB color = ColorAt(*colors, x, y);
            // Masked reads unchecked, which is sound here because without own alpha hasMask must
            // be true. Both branches set the alpha byte, as old 32-bit pixels arrive with 0 there.
            if (!ownAlpha)
                color = Masked(entry, maskOffset, maskRowBytes, header.height, x, y) ? color & 0x00FFFFFFu
                                                                                      : color | 0xFF000000u;
            StorePixel(*decoded, x, y, color);
        }
    }
    image = std::move(decoded);
    return Ok;
}

}  // namespace

// The entry count follows the signature; a directory of none is no icon.
bool IsIco(const BYTE* data, std::size_t size) {
    // The size test comes first so that bytes 4 and 5 exist when read.
    return Matches(kIcoSignature, data, size) && size >= 6 && (data[4] | data[5]) != 0;
}

Status DecodeIco(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    if (!IsIco(data, size)) return UnknownImageFormat;
    ByteReader file{data, size};
    IconEntry best{};
    Status status = PickLargest(file, best);
    if (status != Ok) return status;
    // Narrowed to the entry, so offsets and bounds checks count from its first byte, not the
    // file's.
    ByteReader entry{data + best.offset, best.bytes};
    if (IsPng(entry.data, entry.size)) return DecodePngToArgb(entry.data, entry.size, image);
    return DecodeDibEntry(entry, image);
}

}  // namespace Gdiplus::codecs
