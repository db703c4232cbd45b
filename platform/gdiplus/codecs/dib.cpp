// Device-independent bitmaps, for the BMP and ICO decoders.
#include "platform/gdiplus/codecs/dib.h"

#include <bit>
#include <climits>
#include <cstring>
#include <string>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/indexed_palette.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/packed_index.h"

namespace Gdiplus::codecs {

namespace {

// Reads a device-independent bitmap in two steps: ReadDibHeader checks the header and locates its
// masks and palette, then DecodeDibPixels turns the rows at a caller-given offset into a new
// bitmap. The DibHeader filled by the first step carries what the second needs, and the second
// relies on its checks, such as the allowed pairs of bit count and compression. Depending on the
// layout, rows are copied as they are, converted to 32-bit ARGB or expanded from run-length data.
// The caller's image is replaced only once everything has succeeded.
constexpr UINT kCoreHeaderSize = 12;
constexpr UINT kInfoHeaderSize = 40;
constexpr UINT kOs2HeaderSize = 64;  // its compression codes 3 and 4 mean other things
constexpr UINT kMaxHeaderSize = 4096;
// A run of two bytes paints at most 255 pixels; the end-of-line, delta and
// end-of-bitmap escapes can leave more unwritten, and this bound keeps what
// they may skip to about as much again.
constexpr std::uint64_t kRlePixelsPerByte = 256;

Status Malformed(const char* what) {
    SetFailureReason(std::string("bitmap: ") + what);
    return InvalidParameter;
}

// This header stores sizes as unsigned 16-bit values, so it cannot ask for top-down rows. topDown,
// compression and the masks keep the defaults that ReadDibHeader has just set.
Status ReadCoreHeader(const ByteReader& file, std::size_t offset, DibHeader& header) {
    if (!file.Has(offset, kCoreHeaderSize)) return Malformed("truncated header");
    header.width = file.U16(offset + 4);
    header.height = file.U16(offset + 6);
    header.bitCount = file.U16(offset + 10);
    header.paletteEntrySize = 3;
    // The header has no entry count, so the table is taken as full: 4 bits give 16 entries, 48
    // bytes at 3 bytes each.
    if (header.bitCount <= 8) header.paletteEntries = 1u << header.bitCount;
    header.paletteOffset = offset + kCoreHeaderSize;
    return Ok;
}

// Checks no bounds itself: each caller must first have shown that the 12 or 16 bytes lie in the
// file.
void ReadMasks(const ByteReader& file, std::size_t at, bool withAlpha, DibHeader& header) {
    header.redMask = file.U32(at);
    header.greenMask = file.U32(at + 4);
    header.blueMask = file.U32(at + 8);
    if (withAlpha) header.alphaMask = file.U32(at + 12);
}

Status ReadInfoHeader(const ByteReader& file, std::size_t offset, DibHeader& header) {
    // The whole declared header must be present, which covers the fixed offsets read below and
    // masks inside the header.
    if (header.headerSize < kInfoHeaderSize || header.headerSize > kMaxHeaderSize ||
        !file.Has(offset, header.headerSize))
        return Malformed("truncated or malformed header");
    std::int32_t width = file.I32(offset + 4);
    std::int32_t height = file.I32(offset + 8);
    // INT_MIN has no positive counterpart, so negating it below would overflow.
    if (width <= 0 || height == 0 || height == INT_MIN) return Malformed("invalid width or height");
    header.width = static_cast<UINT>(width);
    header.topDown = height < 0;
    header.height = static_cast<UINT>(height < 0 ? -height : height);
    header.bitCount = file.U16(offset + 14);
    header.compression = file.U32(offset + 16);
    UINT colorsUsed = file.U32(offset + 32);
    // Must come before the bit-field test below, or code 3 in a 64-byte header would be read as
    // colour masks.
    if (header.headerSize == kOs2HeaderSize && header.compression > DibRle4) {
        SetFailureReason("bitmap: unsupported OS/2 compression");
        return NotImplemented;
    }

    // Start of whatever follows the header; it moves on when separate masks come first, so that
    // the palette offset lands behind them.
    std::size_t tables = offset + header.headerSize;
    bool bitfields = header.compression == DibBitfields || header.compression == DibAlphaBitfields;
    if (header.headerSize >= 52 && (bitfields || header.bitCount == 32)) {
        // Newer headers carry the masks, alpha from 56 bytes on. With plain
        // 32-bit rows only the alpha mask counts.
        ReadMasks(file, offset + 40, header.headerSize >= 56, header);
        if (!bitfields) header.redMask = header.greenMask = header.blueMask = 0;
    } else if (bitfields) {
        // Masks behind a 40-byte header push the palette to offset + 52, or to offset + 56 when
        // alpha is included.
        bool withAlpha = header.compression == DibAlphaBitfields;
        std::size_t bytes = withAlpha ? 16 : 12;
        if (!file.Has(tables, bytes)) return Malformed("truncated colour masks");
        ReadMasks(file, tables, withAlpha, header);
        tables += bytes;
    }
    // Zero, or more colours than the bit count can address, means a full table: at 4 bits, 0 and
    // 300 both give 16, while 10 stays 10. Above 8 bits no palette is counted.
    if (header.bitCount <= 8) {
        UINT most = 1u << (header.bitCount & 15);
        header.paletteEntries = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
    }
    header.paletteOffset = tables;
    return Ok;
}

// Lets through only the pairs that ChooseLayout and the row decoders handle; ChooseLayout's
// default case counts on 32 being the one bit count left. Run-length data must be bottom-up
// because SetIndex flips each row.
bool ValidLayout(const DibHeader& header) {
    switch (header.compression) {
    case DibRgb:
        return header.bitCount == 1 || header.bitCount == 4 || header.bitCount == 8 || header.bitCount == 16 ||
               header.bitCount == 24 || header.bitCount == 32;
    case DibRle8: return header.bitCount == 8 && !header.topDown;
    case DibRle4: return header.bitCount == 4 && !header.topDown;
    case DibBitfields:
    case DibAlphaBitfields: return header.bitCount == 16 || header.bitCount == 32;
    default: return false;
    }
}

}  // namespace

Status ReadDibHeader(const ByteReader& file, std::size_t offset, DibHeader& header) {
    // The two readers set only the fields their kind of header has, so values left from an earlier
    // use must go first.
    header = DibHeader{};
    if (!file.Has(offset, 4)) return Malformed("truncated header");
    header.headerSize = file.U32(offset);
    Status status = header.headerSize == kCoreHeaderSize ? ReadCoreHeader(file, offset, header)
                                                        : ReadInfoHeader(file, offset, header);
    if (status != Ok) return status;
    // Codes 4, 5 and those above 6 are reported as unsupported here, before ValidLayout would have
    // them called malformed.
    if (header.compression > DibBitfields && header.compression != DibAlphaBitfields) {
        SetFailureReason("bitmap: unsupported compression " + std::to_string(header.compression));
        return NotImplemented;
    }
    if (!ValidLayout(header)) return Malformed("unsupported bit count for its compression");
    std::uint64_t paletteBytes = std::uint64_t{header.paletteEntries} * header.paletteEntrySize;
    if (!file.Has(header.paletteOffset, paletteBytes)) return Malformed("truncated palette");
    header.tablesEnd = header.paletteOffset + static_cast<std::size_t>(paletteBytes);
    return Ok;
}

namespace {

// One colour channel of a bit-field pixel.
struct Channel {
    UINT mask = 0;
    int shift = 0;
    std::uint64_t max = 0;

    // For the mask 0x07E0 the shift is 5 and max is 63. A mask with gaps keeps them in max, so a
    // field with all its bits set still scales to 255.
    explicit Channel(UINT bits) : mask(bits) {
        if (!bits) return;
        shift = std::countr_zero(bits);
        max = bits >> shift;
    }
    // Scales to 0..255, rounding to the nearest: 16 in a 5-bit field gives (16 * 255 + 15) / 31 =
    // 132. A channel without a mask returns `none`, which also avoids dividing by a max of zero.
    // The 64-bit arithmetic leaves room for masks up to 32 bits wide.
    BYTE Scale(UINT pixel, BYTE none) const {
        if (!mask) return none;
        std::uint64_t value = (pixel & mask) >> shift;
        return static_cast<BYTE>((value * 255 + max / 2) / max);
    }
};

struct PixelLayout {
    PixelFormat format;
    bool copyRows;  // the file's rows are already in the bitmap's layout
};

// Prefers a format that takes the file's rows unchanged; masks that match no such format fall back
// to conversion into 32bppARGB.
PixelLayout ChooseLayout(const DibHeader& h) {
    switch (h.bitCount) {
    case 1: return {PixelFormat1bppIndexed, true};
    case 4: return {PixelFormat4bppIndexed, true};
    case 8: return {PixelFormat8bppIndexed, true};
    case 24: return {PixelFormat24bppRGB, true};
    case 16:
        // Plain 16-bit rows are 5-5-5 without any masks, since ReadInfoHeader reads none for them.
        if (h.compression == DibRgb || (h.redMask == 0x7C00 && h.greenMask == 0x03E0 && h.blueMask == 0x001F)) {
            if (h.compression == DibRgb || h.alphaMask == 0) return {PixelFormat16bppRGB555, true};
            if (h.alphaMask == 0x8000) return {PixelFormat16bppARGB1555, true};
        }
        if (h.redMask == 0xF800 && h.greenMask == 0x07E0 && h.blueMask == 0x001F && h.alphaMask == 0)
            return {PixelFormat16bppRGB565, true};
        return {PixelFormat32bppARGB, false};
    default:  // 32
        // ReadInfoHeader clears the colour masks of plain rows, so the compression has to be
        // tested beside them. The alpha mask then decides whether the fourth byte counts.
        if (h.compression == DibRgb ||
            (h.redMask == 0x00FF0000 && h.greenMask == 0x0000FF00 && h.blueMask == 0x000000FF)) {
            if (h.alphaMask == 0) return {PixelFormat32bppRGB, true};
            if (h.alphaMask == 0xFF000000u) return {PixelFormat32bppARGB, true};
        }
        return {PixelFormat32bppARGB, false};
    }
}

// Plain (BI_RGB) rows that still need converting, because of an unusual
// alpha mask, have the fixed 8-8-8 colour layout.
DibHeader WithDefaultMasks(DibHeader header) {
    if (header.compression == DibRgb) {
        header.redMask = 0x00FF0000;
        header.greenMask = 0x0000FF00;
        header.blueMask = 0x000000FF;
    }
    return header;
}

// Handles 16 and 32 bits only. Each pixel is put together low byte first, whatever the machine's
// byte order or the row's alignment, and written as blue, green, red, alpha; without an alpha mask
// it becomes opaque.
void ConvertBitfieldRow(const BYTE* in, BYTE* out, const DibHeader& header) {
    DibHeader h = WithDefaultMasks(header);
    Channel red(h.redMask), green(h.greenMask), blue(h.blueMask), alpha(h.alphaMask);
    for (UINT x = 0; x < h.width; ++x, out += 4) {
        UINT pixel = h.bitCount == 16 ? UINT{in[0]} | (UINT{in[1]} << 8)
                                      : UINT{in[0]} | (UINT{in[1]} << 8) | (UINT{in[2]} << 16) | (UINT{in[3]} << 24);
        in += h.bitCount / 8;
        out[0] = blue.Scale(pixel, 0);
        out[1] = green.Scale(pixel, 0);
        out[2] = red.Scale(pixel, 0);
        out[3] = alpha.Scale(pixel, 255);
    }
}

// Rows are padded to a multiple of four bytes: 3 pixels at 24 bits are 72 bits, and (72 + 31) / 32
// * 4 gives 12 bytes.
std::uint64_t FileRowBytes(UINT width, UINT bitCount) { return (std::uint64_t{width} * bitCount + 31) / 32 * 4; }

Status DecodeRows(const ByteReader& file, const DibHeader& header, std::size_t pixelOffset, bool copyRows,
                  GpImage& image) {
    std::uint64_t rowBytes = FileRowBytes(header.width, header.bitCount);
    if (!file.Has(pixelOffset, rowBytes * header.height)) return Malformed("truncated pixel rows");
    for (UINT row = 0; row < header.height; ++row) {
        const BYTE* in = file.data + pixelOffset + rowBytes * row;
        // Bottom-up files start with the lowest row: of 10 rows, file row 0 goes to bitmap row 9.
        BYTE* out = image.Row(header.topDown ? row : header.height - 1 - row);
        // The copy includes the file's row padding, so the bitmap's stride must be at least
        // rowBytes.
        if (copyRows)
            std::memcpy(out, in, static_cast<std::size_t>(rowBytes));
        else
            ConvertBitfieldRow(in, out, header);
    }
    return Ok;
}

// Ignores positions outside the bitmap, so DecodeRle can paint runs and literals without clipping
// them. fileRow counts from the bottom.
void SetIndex(GpImage& image, std::uint64_t x, std::uint64_t fileRow, UINT value) {
    if (x >= image.width || fileRow >= image.height) return;
    BYTE* row = image.Row(image.height - 1 - static_cast<UINT>(fileRow));
    if (image.format == PixelFormat8bppIndexed) {
        row[x] = static_cast<BYTE>(value);
    } else {
        BYTE& pair = row[x / 2];
        // The even pixel of a pair is the high nibble, and the other nibble is kept: value 0xA at
        // x = 4 turns byte 2 from 0x05 into 0xA5.
        pair = x % 2 == 0 ? static_cast<BYTE>((pair & 0x0F) | (value << 4)) : static_cast<BYTE>((pair & 0xF0) | value);
    }
}

// Run-length rows, always bottom-up: (count, value) runs, or escapes after a
// zero count: 0 ends a row, 1 ends the bitmap, 2 moves by (dx, dy), n >= 3
// copies n literal pixels padded to an even byte count. Pixels never written
// keep index 0; the data must end with the end-of-bitmap escape.
Status DecodeRle(const ByteReader& file, std::size_t pixelOffset, bool fourBit, GpImage& image) {
    UINT bits = fourBit ? 4 : 8;
    // A run past the right edge does not wrap: x just grows, and y changes only through the
    // end-of-row and delta escapes. Each pass uses up at least two bytes, so the file's size
    // bounds the loop.
    std::uint64_t x = 0, y = 0;
    std::size_t at = pixelOffset;
    while (y < image.height) {
        if (!file.Has(at, 2)) return Malformed("run-length data ends before the end-of-bitmap code");
        UINT count = file.U8(at), value = file.U8(at + 1);
        const BYTE* valueByte = file.data + at + 1;
        at += 2;
        if (count > 0) {
            // A run repeats the pixels of its value byte: at 4 bits, its
            // two nibbles in turn.
            for (UINT i = 0; i < count; ++i)
                SetIndex(image, x + i, y, PackedIndex(valueByte, fourBit ? i % 2 : 0, bits));
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return Ok;
        } else if (value == 2) {
            if (!file.Has(at, 2)) return Malformed("truncated run-length data");
            // Unlike the end-of-row escape, a move keeps x: from (10, 2) the bytes 5 and 1 lead to
            // (15, 3).
            x += file.U8(at);
            y += file.U8(at + 1);
            at += 2;
        } else {
            // Five 4-bit literals fill (5 + 1) / 2 = 3 bytes, and one byte of padding moves `at`
            // on by 4.
            std::size_t bytes = fourBit ? (value + 1) / 2 : value;
            if (!file.Has(at, bytes)) return Malformed("truncated run-length data");
            for (UINT i = 0; i < value; ++i) SetIndex(image, x + i, y, PackedIndex(file.data + at, i, bits));
            x += value;
            at += bytes + bytes % 2;
        }
    }
    return Ok;  // moved past the last row: nothing more can be written
}

// The bytes of run-length data from pixelOffset through its end-of-bitmap
// escape (or the end of the file): what follows carries no pixels.
std::uint64_t RleBytes(const ByteReader& file, std::size_t pixelOffset, bool fourBit) {
    std::size_t at = pixelOffset;
    // A skip may carry `at` past the end of the file; the test then fails and the rest of the file
    // is counted.
    while (file.Has(at, 2)) {
        UINT count = file.U8(at), value = file.U8(at + 1);
        at += 2;
        if (count > 0 || value == 0) continue;
        if (value == 1) return at - pixelOffset;
        if (value == 2) {
            at += 2;
        } else {
            std::size_t bytes = fourBit ? (value + 1) / 2 : value;
            at += bytes + bytes % 2;
        }
    }
    return pixelOffset < file.size ? file.size - pixelOffset : 0;
}

// Entries are stored blue, green, red; a fourth byte, where entries have one, is stepped over and
// the colour made opaque. ReadDibHeader has already checked that the table lies in the file.
void ReadPalette(const ByteReader& file, const DibHeader& header, GpImage& image) {
    image.palette.reserve(header.paletteEntries);
    for (UINT i = 0; i < header.paletteEntries; ++i) {
        std::size_t at = header.paletteOffset + std::size_t{i} * header.paletteEntrySize;
        image.palette.push_back(OpaqueColor(static_cast<BYTE>(file.U8(at + 2)), static_cast<BYTE>(file.U8(at + 1)),
                                            static_cast<BYTE>(file.U8(at))));
    }
}

}  // namespace

Status DecodeDibPixels(const ByteReader& file, const DibHeader& header, std::size_t pixelOffset,
                       std::unique_ptr<GpImage>& image) {
    PixelLayout layout = ChooseLayout(header);
    Status status = CheckBitmapSize(header.width, header.height, layout.format);
    if (status != Ok) return status;
    bool rle = header.compression == DibRle8 || header.compression == DibRle4;
    // Before allocating: plain rows must be in the file, run-length data
    // must be able to paint the bitmap.
    if (!rle && !file.Has(pixelOffset, FileRowBytes(header.width, header.bitCount) * header.height))
        return Malformed("truncated pixel rows");
    // RleBytes stops at the end-of-bitmap escape, so bytes appended after it cannot raise the
    // number of pixels allowed.
    if (rle) {
        std::uint64_t rleBytes = RleBytes(file, pixelOffset, header.compression == DibRle4);
        status = CheckDecodeBudget("run-length", std::uint64_t{header.width} * header.height, rleBytes,
                                   kRlePixelsPerByte, header.width, header.height);
        if (status != Ok) return status;
    }

    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(header.width, header.height, layout.format, decoded);
    if (status != Ok) return status;
    status = rle ? DecodeRle(file, pixelOffset, header.compression == DibRle4, *decoded)
                 : DecodeRows(file, header, pixelOffset, layout.copyRows, *decoded);
    if (status != Ok) return status;
    if (IsIndexedFormat(layout.format)) {
        ReadPalette(file, header, *decoded);
        // Needs both the pixels and the palette in place, since it compares the highest index used
        // with the number of entries.
        CoverPixelIndexes(*decoded);
    }
    image = std::move(decoded);
    return Ok;
}

}  // namespace Gdiplus::codecs
