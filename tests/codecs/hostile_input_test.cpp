// Damaged and hostile copies of a valid file of every format: each must fail
// with a status (never a crash, hang or leak; the sanitizer build watches
// that) and leave no bitmap behind.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "adapters/platform_scope.h"
#include "fixtures.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/failure_reason.h"
#include "programs/environment_settings.h"

using pigmo::adapters::PlatformScope;

using namespace Gdiplus;
using namespace fixtures;

namespace {

struct Sample {
    std::string name;
    Bytes file;
};

// Each channel steps at its own rate and wraps at 256, so neighbouring pixels differ and alpha
// takes many values: pixel 9 has alpha 279 - 256 = 23, pixel 0 has alpha 0.
Bytes RampRgba(UINT width, UINT height) {
    Bytes rgba;
    for (UINT i = 0; i < width * height; ++i)
        rgba.insert(rgba.end(), {BYTE(i * 9), BYTE(i * 5), BYTE(255 - i), BYTE(i * 31)});
    return rgba;
}

// Also serves as the PNG inside the "ico png" sample and as the base of the patched PNG cases,
// which count on IHDR coming right after the 8-byte signature.
Bytes SamplePng() {
    PngLayout layout;
    layout.width = 6;
    layout.height = 5;
    layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    layout.interlaced = true;
    layout.rows = RampRgba(6, 5);
    return WritePng(layout);
}

// 8-bit RGB and RGBA without interlacing, which the direct reader takes
// (the RGBA one in IDAT chunks of 8 bytes), where SamplePng goes through
// libpng.
Bytes SampleDirectPng(int colorType, std::size_t idatBytes) {
    PngLayout layout;
    layout.width = 7;
    layout.height = 5;
    layout.colorType = colorType;
    layout.idatBytes = idatBytes;
    const Bytes rgba = RampRgba(7, 5);
    // Every fourth byte of the ramp is alpha and is dropped for RGB, so a row holds 7 * 3 = 21
    // bytes there and 28 for RGBA.
    for (std::size_t i = 0; i < rgba.size(); ++i)
        if (colorType == PNG_COLOR_TYPE_RGB_ALPHA || i % 4 != 3) layout.rows.push_back(rgba[i]);
    return WritePng(layout);
}

Bytes SampleJpeg() {
    JpegLayout layout;
    layout.width = 16;
    layout.height = 16;
    // 256 pixels fill the 16 x 16 image; the third channel wraps, so i = 86 gives 258 - 256 = 2.
    for (UINT i = 0; i < 256; ++i) layout.pixels.insert(layout.pixels.end(), {BYTE(i), BYTE(255 - i), BYTE(i * 3)});
    // A progressive file has its frame header under marker 0xC2, the one the patched JPEG cases
    // look for.
    layout.progressive = true;
    layout.icc = SrgbProfile();
    return WriteJpeg(layout);
}

Bytes SampleGif() {
    GifLayout layout;
    layout.screenWidth = layout.width = 5;
    layout.screenHeight = layout.height = 4;
    layout.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    // Transparency makes the writer put an 8-byte graphic control extension before the image
    // descriptor. The patched GIF cases add those 8 bytes to their offsets, so dropping this line
    // or resizing the palette moves what they patch.
    layout.transparent = 1;
    for (int i = 0; i < 20; ++i) layout.pixels.push_back(BYTE(i % 4));
    return WriteGif(layout);
}

Bytes SampleTiff() {
    TiffLayout layout;
    layout.width = 5;
    layout.height = 4;
    // One sample more than RGB has colours, so the fourth is alpha. Byte order stays at the
    // layout's little-endian default, which SetTiffTag needs.
    layout.samples = 4;
    layout.pixels = RampRgba(5, 4);
    layout.compression = COMPRESSION_LZW;
    return WriteTiff(layout);
}

// Returned as a layout, not a file, so that cases can change the size or shorten the pixels before
// the headers are written.
DibLayout SampleRle8() {
    DibLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.bitCount = 8;
    layout.compression = 1;
    layout.palette = {Argb(255, 1, 1, 1), Argb(255, 2, 2, 2), Argb(255, 3, 3, 3)};
    layout.colorsUsed = 3;
    // A run of four pixels of index 1, then end of line (0, 0); a literal run of four (0, 4) with
    // indexes 0 1 2 1, then end of bitmap (0, 1). The literal run has an even length and so needs
    // no padding byte.
    layout.pixels = {4, 1, 0, 0, 0, 4, 0, 1, 2, 1, 0, 1};
    return layout;
}

Bytes SampleBmp24() {
    DibLayout layout;
    layout.width = 3;
    layout.height = 2;
    // Three pixels take 9 bytes, and each row is padded to a multiple of four, hence three zeros
    // after each nine.
    layout.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0};
    return WriteBmp(layout);
}

Bytes SampleIcoDib() {
    DibLayout layout;
    layout.width = 2;
    // A DIB in an icon states twice the image's height, since the mask rows follow the colour
    // rows: 4 here for a 2 x 2 icon.
    layout.height = 4;
    layout.bitCount = 8;
    layout.palette = {Argb(255, 1, 2, 3), Argb(255, 4, 5, 6)};
    layout.colorsUsed = 2;
    Bytes dib = DibTables(layout);
    // Two colour rows of two indexes, then two mask rows of one bit a pixel, each row padded to
    // four bytes. 0x40 masks the second pixel of its row and 0x80 the first.
    Append(dib, {0, 1, 0, 0, 1, 0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0});
    return WriteIco({{2, 2, 8, dib}});
}

// The names matter to the tests: DirectPngSamplesHaveTheDirectLayout picks its samples by "direct"
// and expects several IDAT chunks where the name has "many".
std::vector<Sample> Samples() {
    return {
        {"png", SamplePng()},
        {"png rgb, direct", SampleDirectPng(PNG_COLOR_TYPE_RGB, 0)},
        {"png rgba, direct, many IDAT chunks", SampleDirectPng(PNG_COLOR_TYPE_RGB_ALPHA, 8)},
        {"jpeg", SampleJpeg()},
        {"gif", SampleGif()},
        {"tiff", SampleTiff()},
        {"webp", WriteWebpLossless(5, 4, RampRgba(5, 4))},
        {"bmp rle8", WriteBmp(SampleRle8())},
        {"bmp 24", SampleBmp24()},
        {"ico dib", SampleIcoDib()},
        {"ico png", WriteIco({{6, 5, 32, SamplePng()}})},
    };
}

void ExpectRefused(const Bytes& file, const std::string& what) {
    // Starts out null, so a bitmap found after the call can only have come from the decoder.
    std::unique_ptr<GpImage> image;
    Status status = Decode(file, image);
    EXPECT_NE(status, Ok) << what;
    EXPECT_FALSE(image) << what;
}

// The baseline for the other tests: a refused copy proves something only if the untouched sample
// decodes.
TEST(HostileInput, SamplesDecodeIntact) {
    for (const Sample& sample : Samples()) {
        std::unique_ptr<GpImage> image;
        EXPECT_EQ(Decode(sample.file, image), Ok) << sample.name;
    }
}

// The direct samples have the layout the direct reader takes, the second
// its data in many chunks, so that the sweeps below reach that reader.
TEST(HostileInput, DirectPngSamplesHaveTheDirectLayout) {
    for (const Sample& sample : Samples()) {
        if (sample.name.find("direct") == std::string::npos) continue;
        // IHDR's data starts at 16: 8 bytes of signature, 4 of chunk length and 4 of chunk type.
        const BYTE* ihdr = sample.file.data() + 16;
        EXPECT_EQ(ihdr[8], 8) << sample.name;                        // bit depth
        EXPECT_TRUE(ihdr[9] == 2 || ihdr[9] == 6) << sample.name;    // RGB or RGBA
        EXPECT_EQ(ihdr[12], 0) << sample.name;                       // not interlaced
        std::size_t idats = 0;
        // The condition keeps the length and type reads inside the file.
        for (std::size_t at = 8; at + 8 <= sample.file.size();) {
            const std::size_t length = std::size_t{sample.file[at]} << 24 | sample.file[at + 1] << 16 |
                                       sample.file[at + 2] << 8 | sample.file[at + 3];
            idats += std::memcmp(sample.file.data() + at + 4, "IDAT", 4) == 0;
            // A chunk is its data plus 12 bytes of length, type and CRC, so IHDR with 13 bytes of
            // data leads from 8 to 33.
            at += 12 + length;
        }
        if (sample.name.find("many") != std::string::npos) {
            EXPECT_GT(idats, 3u) << sample.name;
        }
    }
}

TEST(HostileInput, TruncatedCopiesAreRefused) {
    for (const Sample& sample : Samples()) {
        std::size_t size = sample.file.size();
        // Fixed cuts fall in the signature and first headers, the others in the body and just
        // before the end. For a PNG, 7 splits the signature, 13 the type of the first chunk and 20
        // its data.
        for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{13}, std::size_t{20},
                                size / 3, size / 2, size * 2 / 3, size - 2}) {
            // A cut at the file's size would be the intact file, which decodes, and one beyond it
            // would run past the end of the vector.
            if (cut >= size) continue;
            ExpectRefused(Bytes(sample.file.begin(), sample.file.begin() + static_cast<long>(cut)),
                          sample.name + " cut at " + std::to_string(cut));
        }
    }
}

// Most single-byte changes are still valid files; the point is that none
// of them crashes, hangs or leaks, and that any bitmap made is sound.
TEST(HostileInput, EveryFlippedByteDecodesOrFailsCleanly) {
    for (const Sample& sample : Samples()) {
        for (std::size_t at = 0; at < sample.file.size(); ++at) {
            // All bits, the highest and the lowest: 0x08 becomes 0xF7, 0x88 and 0x09. No mask is
            // zero, so the copy differs from the sample each time.
            for (BYTE change : {BYTE(0xFF), BYTE(0x80), BYTE(0x01)}) {
                Bytes file = sample.file;
                file[at] ^= change;
                std::unique_ptr<GpImage> image;
                if (Decode(file, image) == Ok) {
                    // An assertion that ends the test, because the next lines dereference the
                    // image.
                    ASSERT_TRUE(image) << sample.name << " at " << at;
                    EXPECT_LE(image->width, codecs::kMaxImageSide);
                    EXPECT_LE(image->height, codecs::kMaxImageSide);
                } else {
                    EXPECT_FALSE(image) << sample.name << " at " << at;
                }
            }
        }
    }
}

// Rewrites a 32-bit big-endian field of a PNG chunk and its CRC.
void PatchPngChunk(Bytes& file, std::size_t chunkStart, std::size_t fieldOffset, UINT value) {
    // The length is read from the file, so it must still be intact when this is called.
    std::size_t length = (std::size_t{file[chunkStart]} << 24) | (file[chunkStart + 1] << 16) |
                         (file[chunkStart + 2] << 8) | file[chunkStart + 3];
    for (int i = 0; i < 4; ++i) file[chunkStart + 8 + fieldOffset + i] = BYTE(value >> (24 - 8 * i));
    // The CRC covers the type and the data but not the length field. For IHDR at 8 with 13 bytes
    // of data that is bytes 12 to 28, and the CRC goes to 29. Without the new CRC a decoder could
    // refuse the file for its checksum and never look at the patched value.
    uLong crc = crc32(0, file.data() + chunkStart + 4, static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) file[chunkStart + 8 + length + i] = BYTE(crc >> (24 - 8 * i));
}

// Returns the position of the 0xFF byte. The scan starts after the two-byte start marker, so 0
// can't be a match and stands for "not found". It compares byte pairs and does not walk the
// segments.
std::size_t FindMarker(const Bytes& file, BYTE marker) {
    for (std::size_t i = 2; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == marker) return i;
    return 0;
}

void Put16BigEndian(Bytes& file, std::size_t at, UINT value) {
    file[at] = BYTE(value >> 8);
    file[at + 1] = BYTE(value);
}

void Put32LittleEndian(Bytes& file, std::size_t at, UINT value) {
    for (int i = 0; i < 4; ++i) file[at + i] = BYTE(value >> (8 * i));
}

// Sets a SHORT or LONG tag of the first directory of a little-endian TIFF.
void SetTiffTag(Bytes& file, UINT tag, UINT value) {
    // Bytes 4 to 7 of the header hold the offset of the first directory, lowest byte first.
    std::size_t directory = file[4] | (file[5] << 8) | (file[6] << 16) | (std::size_t{file[7]} << 24);
    UINT entries = file[directory] | (file[directory + 1] << 8);
    for (UINT i = 0; i < entries; ++i) {
        // A two-byte entry count comes first, then entries of 12 bytes: tag, type, count and, at
        // offset 8, the value.
        std::size_t entry = directory + 2 + 12 * i;
        if (UINT(file[entry] | (file[entry + 1] << 8)) != tag) continue;
        // The type becomes LONG so that all four value bytes count, whichever type the writer
        // chose. The count is left alone, so this suits only tags with a single value; with more,
        // the field could be an offset.
        file[entry + 2] = 4;  // LONG
        file[entry + 3] = 0;
        Put32LittleEndian(file, entry + 8, value);
        return;
    }
    // A missing tag fails the test; otherwise the file would go on unpatched.
    ADD_FAILURE() << "no tag " << tag;
}

// The file is built when make is called, so each case starts from a fresh sample and no patch
// reaches another case.
struct Corruption {
    const char* what;
    std::function<Bytes()> make;
};

// At namespace scope, so the lambdas in the tables can use it without a capture.
const std::size_t ihdr = 8;  // the first chunk follows the signature

TEST(HostileInput, CorruptHeadersAreRefused) {
    // The offset is 13 bytes of signature and screen descriptor, 12 of palette and 8 of graphic
    // control extension. From the descriptor, the frame's width is at 5 and the LZW code size at
    // 10.
    ASSERT_EQ(SampleGif()[13 + 12 + 8], 0x2C);  // the image descriptor the GIF cases patch
    // FindMarker gives 0 for a missing marker, and the cases would then patch bytes near the start
    // of the file, so both markers are checked first.
    ASSERT_NE(FindMarker(SampleJpeg(), 0xC2), 0u);
    ASSERT_NE(FindMarker(SampleJpeg(), 0xC4), 0u);
    // The bit depth case writes the width's own value, 6, back through PatchPngChunk just to renew
    // the CRC, so that the depth is what gets refused. The Huffman case renames the first table
    // segment to another marker. The RLE8 case cuts the last two bytes, the end-of-bitmap code.
    const Corruption cases[] = {
        {"png: IHDR CRC", [] { Bytes f = SamplePng(); f[ihdr + 8 + 13] ^= 1; return f; }},
        {"png: bit depth 3", [] { Bytes f = SamplePng(); f[ihdr + 8 + 8] = 3; PatchPngChunk(f, ihdr, 0, 6); return f; }},
        {"png: zero width", [] { Bytes f = SamplePng(); PatchPngChunk(f, ihdr, 0, 0); return f; }},
        {"png: data byte", [] { Bytes f = SamplePng(); f[f.size() - 20] ^= 0x55; return f; }},
        {"jpeg: 12-bit precision", [] { Bytes f = SampleJpeg(); f[FindMarker(f, 0xC2) + 4] = 12; return f; }},
        {"jpeg: zero height", [] { Bytes f = SampleJpeg(); Put16BigEndian(f, FindMarker(f, 0xC2) + 5, 0); return f; }},
        {"jpeg: no huffman table", [] { Bytes f = SampleJpeg(); f[FindMarker(f, 0xC4) + 1] = 0xEE; return f; }},
        {"gif: LZW code size 12", [] { Bytes f = SampleGif(); f[13 + 12 + 8 + 10] = 12; return f; }},
        {"gif: frame wider than screen", [] { Bytes f = SampleGif(); f[13 + 12 + 8 + 5] = 9; return f; }},
        {"tiff: directory past the end", [] { Bytes f = SampleTiff(); Put32LittleEndian(f, 4, 0xFFFFFF00u); return f; }},
        {"webp: VP8L signature", [] { Bytes f = WriteWebpLossless(5, 4, RampRgba(5, 4)); f[20] = 0; return f; }},
        {"ico: directory longer than the file", [] { Bytes f = SampleIcoDib(); f[4] = 0xF4; return f; }},
        {"bmp rle8: no end of bitmap", [] { DibLayout s = SampleRle8(); s.pixels.resize(s.pixels.size() - 2); return WriteBmp(s); }},
    };
    for (const Corruption& c : cases) ExpectRefused(c.make(), c.what);
}

TEST(HostileInput, TinyFilesClaimingHugeImagesAreRefusedBeforeAllocating) {
    // The GIF case uses the big-endian helper on a little-endian field, so its value is swapped:
    // 0x60EA is stored as 60 EA and read as 0xEA60, which is 60000.
    const Corruption cases[] = {
        {"png 60000 x 60000", [] { Bytes f = SamplePng(); PatchPngChunk(f, ihdr, 0, 60000); PatchPngChunk(f, ihdr, 4, 60000); return f; }},
        {"png 20000 x 20000 with a few real rows", [] { Bytes f = SamplePng(); PatchPngChunk(f, ihdr, 0, 20000); PatchPngChunk(f, ihdr, 4, 20000); return f; }},
        {"jpeg 60000 x 60000", [] {
             Bytes f = SampleJpeg();
             std::size_t sof = FindMarker(f, 0xC2);
             // Counted from the marker's 0xFF, the frame header has two bytes of marker, two of
             // length and one of precision, so the height is at 5 and the width at 7.
             Put16BigEndian(f, sof + 5, 60000);
             Put16BigEndian(f, sof + 7, 60000);
             return f;
         }},
        {"gif screen 60000 x 60000", [] { Bytes f = SampleGif(); Put16BigEndian(f, 6, 0x60EA); Put16BigEndian(f, 8, 0x60EA); return f; }},
        {"tiff 60000 x 60000", [] {
             Bytes f = SampleTiff();
             SetTiffTag(f, TIFFTAG_IMAGEWIDTH, 60000);
             SetTiffTag(f, TIFFTAG_IMAGELENGTH, 60000);
             return f;
         }},
        {"webp 16383 x 16383", [] {
             Bytes f = WriteWebpLossless(5, 4, RampRgba(5, 4));
             // After the signature byte at 20 come 14 bits of width - 1, 14 of height - 1, one
             // alpha bit and three version bits. The mask keeps the top four, so only the size
             // changes; 16382 stands for 16383.
             UINT bits = (f[21] | (f[22] << 8) | (f[23] << 16) | (UINT(f[24]) << 24)) & 0xF0000000u;
             Put32LittleEndian(f, 21, bits | 16382u | (16382u << 14));
             return f;
         }},
        {"bmp 60000 x 60000", [] { DibLayout s; s.width = s.height = 60000; s.pixels = {1, 2, 3, 0}; return WriteBmp(s); }},
        {"bmp rle8 60000 x 60000", [] { DibLayout s = SampleRle8(); s.width = s.height = 60000; return WriteBmp(s); }},
        {"bmp width past 65535", [] { DibLayout s; s.width = 70000; s.pixels.resize(210000); return WriteBmp(s); }},
        {"ico dib 60000 x 60000", [] {
             DibLayout s;
             s.width = 60000;
             // Twice 60000, for the colour and mask rows. The entry holds just the tables, with no
             // pixel data after them.
             s.height = 120000;
             s.bitCount = 32;
             return WriteIco({{0, 0, 32, DibTables(s)}});
         }},
    };
    // Refused by the size rules, not by some later parse error; a lossless
    // WebP stream is judged by the walk over it instead, which refuses this
    // one as damaged, again before anything of the image's size is claimed.
    for (const Corruption& c : cases) {
        std::unique_ptr<GpImage> image;
        // rfind from position 0 can match only at the start, so this asks whether the name begins
        // with "webp".
        const Status expected = std::string(c.what).rfind("webp", 0) == 0 ? InvalidParameter : ValueOverflow;
        EXPECT_EQ(Decode(c.make(), image), expected) << c.what;
        EXPECT_FALSE(image) << c.what;
    }
}

TEST(DecodeBudget, LimitsAndBudgetRefuseWithAReason) {
    using codecs::CheckBitmapSize;
    using codecs::CheckDecodeBudget;
    EXPECT_EQ(CheckBitmapSize(1, 4096, PixelFormat1bppIndexed), Ok);
    EXPECT_EQ(CheckBitmapSize(65535, 1, PixelFormat8bppIndexed), Ok);
    EXPECT_EQ(CheckBitmapSize(32767, 32768, PixelFormat1bppIndexed), Ok);  // 2^30 - 32768 pixels
    // An empty side is an invalid parameter, told apart from a size over the limit.
    EXPECT_EQ(CheckBitmapSize(0, 5, PixelFormat32bppARGB), InvalidParameter);
    // The fourth argument is a tighter side limit: 16384 would pass the usual 65535 but is one
    // over 16383.
    EXPECT_EQ(CheckBitmapSize(16384, 1, PixelFormat32bppARGB, 16383), ValueOverflow);
    EXPECT_EQ(CheckBitmapSize(65536, 1, PixelFormat8bppIndexed), ValueOverflow);
    EXPECT_EQ(FailureReason(), "image of 65536 \u00d7 1 pixels is over the limit of 65535 \u00d7 65535 or 2^30 pixels");
    // Exactly 2^30 pixels is already refused, so the built-in pixel limit is exclusive.
    EXPECT_EQ(CheckBitmapSize(32768, 32768, PixelFormat1bppIndexed), ValueOverflow);  // 2^30 pixels

    // 1 MiB of slack, then the expansion times the bytes that carry pixels.
    EXPECT_EQ(CheckDecodeBudget("PNG", (1u << 20) + 1032 * 100, 100, 1032, 1, 1), Ok);
    // The allowance is 1048576 + 1032 * 100 = 1151776 bytes, which the check above just meets; one
    // byte more is refused. The width and height passed here turn up in the reason.
    EXPECT_EQ(CheckDecodeBudget("PNG", (1u << 20) + 1032 * 100 + 1, 100, 1032, 30000, 30000), ValueOverflow);
    EXPECT_EQ(FailureReason(), "PNG data of 100 bytes cannot hold an image of 30000 \u00d7 30000 pixels");
    // With wrapping, UINT64_MAX / 2 * 4 plus the slack would come to 1048572, and the claim would
    // be refused.
    EXPECT_EQ(CheckDecodeBudget("GIF", UINT64_MAX, UINT64_MAX / 2, 4, 1, 1), Ok);  // saturates, never wraps
}

TEST(DecodeBudget, EnvironmentLowersTheLimitsButNeverRaisesThem) {
    struct Case {
        // A null side or pixels means that the variable is unset for the case.
        const char* side;
        const char* pixels;
        UINT width, height;
        Status expected;
        const char* reason;
    };
    // A pixel limit from the environment is inclusive: 1000 x 500 is exactly 500000 and passes,
    // while 1000 x 501 does not.
    const Case cases[] = {
        {"1000", nullptr, 1000, 1000, Ok, ""},
        {"1000", nullptr, 1001, 1, ValueOverflow,
         "image of 1001 \u00d7 1 pixels is over the limit of 1000 \u00d7 1000 or 2^30 pixels"},
        {nullptr, "500000", 1000, 500, Ok, ""},
        {nullptr, "500000", 1000, 501, ValueOverflow,
         "image of 1000 \u00d7 501 pixels is over the limit of 65535 \u00d7 65535 or 500000 pixels"},
        {"99999", "2000000000", 65536, 1, ValueOverflow,  // above the fixed limits: ignored
         "image of 65536 \u00d7 1 pixels is over the limit of 65535 \u00d7 65535 or 2^30 pixels"},
        {"12x", "-5", 60000, 10000, Ok, ""},  // not numbers: ignored
    };
    for (const Case& c : cases) {
        // Null unsets the variable, so a value from the case before doesn't carry over.
        c.side ? ::setenv("PIGMO_MAX_SIDE", c.side, 1) : ::unsetenv("PIGMO_MAX_SIDE");
        c.pixels ? ::setenv("PIGMO_MAX_PIXELS", c.pixels, 1) : ::unsetenv("PIGMO_MAX_PIXELS");
        // The settings are read here, so the variables must be set first. They hold until the
        // scope ends with this pass of the loop.
        const PlatformScope scope(ReadEnvironmentSettings(/*alphaThreshold=*/1));
        // Cases that pass expect an empty reason, so the one left by an earlier refusal has to go.
        ClearFailureReason();
        EXPECT_EQ(codecs::CheckImageLimits(c.width, c.height), c.expected) << c.width << " x " << c.height;
        EXPECT_EQ(FailureReason(), c.reason);
    }
    ::unsetenv("PIGMO_MAX_SIDE");
    ::unsetenv("PIGMO_MAX_PIXELS");
    // Out of every scope the built-in limits hold again.
    EXPECT_EQ(codecs::CheckImageLimits(60000, 10000), Ok);
}

}  // namespace
