// The PNG decoder: transparency, palettes, profiles, chunks, the budget and filters.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>

#include "fixtures.h"
#include "platform/gdiplus/failure_reason.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

// A sample of channel c at (x, y) that differs between neighbours.
UINT Sample(UINT x, UINT y, UINT c, int bitDepth) {
    // Each step (4099 for x, 8191 for y, 12345 for c) is odd, as are 7, 13 and 5 below, so the
    // lowest bit flips between direct neighbours. A sample therefore differs from the one beside
    // it, above it or in the next channel even when the mask leaves a single bit.
    if (bitDepth == 16) return (x * 4099 + y * 8191 + c * 12345 + 77) & 0xFFFF;
    // The mask keeps the value within the depth, which PackRows relies on when it ORs samples into
    // shared bytes. At depth 8, pixel (2, 1) gives 30, 35 and 40 for channels 0 to 2.
    return (x * 7 + y * 13 + c * 5 + 3) & ((1u << bitDepth) - 1);
}

int Channels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    // Grey and palette pixels hold one sample each: a level or an index.
    default: return 1;
    }
}

// Packs samples MSB first, 16-bit ones big-endian, as PNG stores them.
Bytes PackRows(UINT width, UINT height, int colorType, int bitDepth) {
    std::size_t rowBytes = PngRowBytes(width, colorType, bitDepth);
    // The rows must start as zeros, because samples narrower than a byte are ORed in, and any bits
    // after the last sample of a row stay zero.
    Bytes rows(rowBytes * height, 0);
    int channels = Channels(colorType);
    for (UINT y = 0; y < height; ++y) {
        BYTE* row = rows.data() + rowBytes * y;
        for (UINT x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                UINT value = Sample(x, y, c, bitDepth);
                // The offset of the sample in bits from the start of the row. At depths 8 and 16
                // it falls on a byte boundary, so bit / 8 is exact there.
                std::size_t bit = (std::size_t{x} * channels + c) * bitDepth;
                if (bitDepth == 16) {
                    row[bit / 8] = static_cast<BYTE>(value >> 8);
                    row[bit / 8 + 1] = static_cast<BYTE>(value);
                } else if (bitDepth == 8) {
                    row[bit / 8] = static_cast<BYTE>(value);
                } else {
                    // The leftmost pixel takes the highest bits. At depth 2, x = 1 gives bit = 2
                    // and a shift of 8 - 2 - 2 = 4, so the sample lands in bits 5 and 4 of the
                    // first byte.
                    row[bit / 8] |= static_cast<BYTE>(value << (8 - bitDepth - bit % 8));
                }
            }
        }
    }
    return rows;
}

// Green alone makes each of up to 256 entries distinct, and the three channels follow different
// formulas, so a wrong index or swapped channels show. Entry 1 is (3, 254, 7); red and blue wrap
// for larger i.
std::array<BYTE, 3> PaletteColor(UINT i) {
    return {static_cast<BYTE>(i * 3), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7)};
}

PngLayout LayoutOf(UINT width, UINT height, int colorType, int bitDepth, bool interlaced) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colorType = colorType;
    layout.bitDepth = bitDepth;
    layout.interlaced = interlaced;
    layout.rows = PackRows(width, height, colorType, bitDepth);
    // The palette gets an entry for each value the depth can hold, so no sample from PackRows
    // points past its end. The case of a short palette has its own test with a hand-made layout.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        for (UINT i = 0; i < (1u << bitDepth); ++i) layout.palette.push_back(PaletteColor(i));
    return layout;
}

// A failed decode is reported with EXPECT, since ASSERT cannot be used in a function that returns
// a value. The test goes on, so callers must check the pointer before they use it.
std::unique_ptr<GpImage> MustDecode(const Bytes& file) {
    std::unique_ptr<GpImage> image;
    Status status = Decode(file, image);
    EXPECT_EQ(status, Ok);
    return image;
}

// One kind of PNG and the bitmap format expected for it. Depth 2 widens to 8 bits per index, as
// there is no 2-bit indexed format, and 16-bit grey becomes three equal 16-bit channels.
struct ColorTypeCase {
    int colorType;
    int bitDepth;
    PixelFormat format;
};

// Every colour type and bit depth PNG allows, with the format it must become.
const ColorTypeCase colorTypeCases[] = {
    {PNG_COLOR_TYPE_GRAY, 1, PixelFormat1bppIndexed},      {PNG_COLOR_TYPE_GRAY, 2, PixelFormat8bppIndexed},
    {PNG_COLOR_TYPE_GRAY, 4, PixelFormat4bppIndexed},      {PNG_COLOR_TYPE_GRAY, 8, PixelFormat8bppIndexed},
    {PNG_COLOR_TYPE_GRAY, 16, PixelFormat48bppRGB},        {PNG_COLOR_TYPE_PALETTE, 1, PixelFormat1bppIndexed},
    {PNG_COLOR_TYPE_PALETTE, 2, PixelFormat8bppIndexed},   {PNG_COLOR_TYPE_PALETTE, 4, PixelFormat4bppIndexed},
    {PNG_COLOR_TYPE_PALETTE, 8, PixelFormat8bppIndexed},   {PNG_COLOR_TYPE_RGB, 8, PixelFormat24bppRGB},
    {PNG_COLOR_TYPE_RGB, 16, PixelFormat48bppRGB},         {PNG_COLOR_TYPE_GRAY_ALPHA, 8, PixelFormat32bppARGB},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16, PixelFormat64bppARGB}, {PNG_COLOR_TYPE_RGB_ALPHA, 8, PixelFormat32bppARGB},
    {PNG_COLOR_TYPE_RGB_ALPHA, 16, PixelFormat64bppARGB},
};

// The bool says whether the PNG is written interlaced; both variants must give the same pixels.
class PngColorTypes : public testing::TestWithParam<std::tuple<ColorTypeCase, bool>> {};

TEST_P(PngColorTypes, DecodeToTheirFormatWithExactPixels) {
    auto [test, interlaced] = GetParam();
    const UINT width = 11, height = 9;  // odd sizes: packed rows end mid-byte, every Adam7 pass has pixels
    auto image = MustDecode(WritePng(LayoutOf(width, height, test.colorType, test.bitDepth, interlaced)));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    ASSERT_EQ(image->format, test.format);
    // Palette images have the colour bit set too, so grey is false for them; grey with alpha
    // counts as grey.
    bool grey = (test.colorType & PNG_COLOR_MASK_COLOR) == 0;

    // 16-bit grey is left out because it becomes 48bppRGB, which has no palette.
    if (test.colorType == PNG_COLOR_TYPE_PALETTE || (test.colorType == PNG_COLOR_TYPE_GRAY && test.bitDepth < 16)) {
        UINT entries = 1u << test.bitDepth;
        ASSERT_EQ(image->palette.size(), entries);
        for (UINT i = 0; i < entries; ++i) {
            auto c = PaletteColor(i);
            // Grey levels are spread evenly over 0 to 255: depth 1 gives 0 and 255, depth 2 gives
            // 0, 85, 170 and 255, depth 4 gives multiples of 17, and depth 8 gives i itself.
            BYTE level = static_cast<BYTE>(i * 255 / (entries - 1));
            ARGB expected = grey ? Argb(255, level, level, level) : Argb(255, c[0], c[1], c[2]);
            EXPECT_EQ(image->palette[i], expected) << "entry " << i;
        }
        EXPECT_EQ(image->paletteFlags & PaletteFlagsHasAlpha, 0u);
    }
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            auto s = [&](UINT c) { return Sample(x, y, c, test.bitDepth); };
            UINT red = s(0), green = grey ? s(0) : s(1), blue = grey ? s(0) : s(2);
            // Alpha is the last sample of a pixel: the fourth for RGBA, the second for grey with
            // alpha. For the types without alpha this value is computed but not compared.
            UINT alpha = test.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? s(3) : grey ? s(1) : 0;
            switch (test.format) {
            case PixelFormat24bppRGB:
                EXPECT_EQ(Bgr(*image, x, y), (std::array<BYTE, 3>{BYTE(blue), BYTE(green), BYTE(red)}));
                break;
            case PixelFormat32bppARGB:
                EXPECT_EQ(Bgra(*image, x, y), Argb(BYTE(alpha), BYTE(red), BYTE(green), BYTE(blue)));
                break;
            case PixelFormat48bppRGB:
            case PixelFormat64bppARGB:
                // The 16-bit channels lie in the order blue, green, red, alpha, and must hold the
                // file's samples unscaled.
                EXPECT_EQ(Word(*image, x, y, 0), blue);
                EXPECT_EQ(Word(*image, x, y, 1), green);
                EXPECT_EQ(Word(*image, x, y, 2), red);
                if (test.format == PixelFormat64bppARGB) {
                    EXPECT_EQ(Word(*image, x, y, 3), alpha);
                }
                break;
            default:
                // Indexed pixels must keep the raw sample, also where 2-bit samples are widened to
                // a byte; the scaling to grey levels is left to the palette.
                EXPECT_EQ(Index(*image, x, y), s(0)) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllColorTypes, PngColorTypes,
                         testing::Combine(testing::ValuesIn(colorTypeCases), testing::Bool()));

TEST(PngTransparency, PaletteTrnsBecomesPaletteAlpha) {
    PngLayout layout = LayoutOf(4, 2, PNG_COLOR_TYPE_PALETTE, 4, false);
    // The list covers only the first two of the 16 entries; those beyond it, such as entry 2, must
    // stay opaque.
    layout.trnsAlpha = {0, 128};
    auto image = MustDecode(WritePng(layout));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->paletteFlags & PaletteFlagsHasAlpha, PaletteFlagsHasAlpha);
    auto c1 = PaletteColor(1), c2 = PaletteColor(2);
    EXPECT_EQ(image->palette[0] >> 24, 0u);
    EXPECT_EQ(image->palette[1], Argb(128, c1[0], c1[1], c1[2]));
    EXPECT_EQ(image->palette[2], Argb(255, c2[0], c2[1], c2[2]));
}

// The tRNS value is given at the file's own depth, so it also serves as the palette index. The
// entry keeps its scaled grey and loses only its alpha: at depth 2, value 2 becomes level 2 * 255
// / 3 = 170 with alpha 0.
TEST(PngTransparency, GreyTrnsMakesThatLevelTransparent) {
    struct Case {
        int bitDepth;
        UINT value;
        BYTE level;
    } cases[] = {{8, 7, 7}, {2, 2, 170}, {4, 15, 255}};
    for (const Case& c : cases) {
        PngLayout layout = LayoutOf(4, 2, PNG_COLOR_TYPE_GRAY, c.bitDepth, false);
        layout.trnsColor = std::array<std::uint16_t, 3>{std::uint16_t(c.value), 0, 0};
        auto image = MustDecode(WritePng(layout));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->palette[c.value], Argb(0, c.level, c.level, c.level)) << "depth " << c.bitDepth;
        EXPECT_EQ(image->palette[0], Argb(255, 0, 0, 0));
        EXPECT_EQ(image->paletteFlags & PaletteFlagsHasAlpha, PaletteFlagsHasAlpha);
    }
}

TEST(PngTransparency, ColourTrnsAddsAnAlphaChannel) {
    for (int bitDepth : {8, 16}) {
        PngLayout layout = LayoutOf(5, 3, PNG_COLOR_TYPE_RGB, bitDepth, false);
        // The transparent colour is taken from pixel (2, 1), so that pixel must match in all three
        // channels. Its left neighbour (1, 1) has other samples and must stay opaque: at depth 8
        // these are 23, 28 and 33 against 30, 35 and 40.
        layout.trnsColor = std::array<std::uint16_t, 3>{std::uint16_t(Sample(2, 1, 0, bitDepth)),
                                                      std::uint16_t(Sample(2, 1, 1, bitDepth)),
                                                      std::uint16_t(Sample(2, 1, 2, bitDepth))};
        auto image = MustDecode(WritePng(layout));
        ASSERT_TRUE(image);
        if (bitDepth == 8) {
            ASSERT_EQ(image->format, PixelFormat32bppARGB);
            EXPECT_EQ(Bgra(*image, 2, 1) >> 24, 0u);
            EXPECT_EQ(Bgra(*image, 1, 1) >> 24, 255u);
            // The lowest byte of the packed value is blue, here 33, which shows that adding alpha
            // did not shift the colours.
            EXPECT_EQ(Bgra(*image, 1, 1) & 0xFF, Sample(1, 1, 2, 8));
        } else {
            ASSERT_EQ(image->format, PixelFormat64bppARGB);
            EXPECT_EQ(Word(*image, 2, 1, 3), 0u);
            EXPECT_EQ(Word(*image, 1, 1, 3), 0xFFFFu);
            EXPECT_EQ(Word(*image, 1, 1, 0), Sample(1, 1, 2, 16));
        }
    }
}

TEST(PngPalette, IndexPastThePaletteGetsAnOpaqueBlackEntry) {
    PngLayout layout;
    layout.width = 2;
    layout.colorType = PNG_COLOR_TYPE_PALETTE;
    layout.rows = {1, 5};
    layout.palette = {{10, 20, 30}, {40, 50, 60}};
    auto image = MustDecode(WritePng(layout));
    ASSERT_TRUE(image);
    // The palette grows from the two entries in the file to one past the highest index used, 5 + 1
    // = 6, so looking up any pixel stays within it.
    ASSERT_EQ(image->palette.size(), 6u);
    EXPECT_EQ(image->palette[1], Argb(255, 40, 50, 60));
    EXPECT_EQ(image->palette[5], Argb(255, 0, 0, 0));
    EXPECT_EQ(Index(*image, 1, 0), 5u);
}

TEST(PngProfile, EmbeddedIccProfileIsKeptAsIs) {
    PngLayout layout = LayoutOf(2, 2, PNG_COLOR_TYPE_RGB, 8, false);
    layout.icc = SrgbProfile();
    auto image = MustDecode(WritePng(layout));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->iccProfile, layout.icc);
    auto plain = MustDecode(WritePng(LayoutOf(2, 2, PNG_COLOR_TYPE_RGB, 8, false)));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->iccProfile.empty());
}

}  // namespace

namespace {

// A PNG with one extra chunk of `length` bytes before IDAT.
Bytes WithChunk(Bytes png, const char* type, std::size_t length) {
    Bytes chunk = {BYTE(length >> 24), BYTE(length >> 16), BYTE(length >> 8), BYTE(length)};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.resize(chunk.size() + length, 'x');
    // The CRC covers the type and the data but not the length field, hence the start at byte 4 and
    // the length + 4.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(length + 4)));
    chunk.insert(chunk.end(), {BYTE(crc >> 24), BYTE(crc >> 16), BYTE(crc >> 8), BYTE(crc)});
    // 33 is the 8-byte signature plus the IHDR chunk: 4 bytes of length, 4 of type, 13 of data and
    // 4 of CRC.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    return png;
}

// Text, suggested palettes and unknown chunks are skipped, not read into
// memory, so however long they are (within the file) the image decodes.
TEST(PngChunks, LongAncillaryChunksAreSkipped) {
    PngLayout layout;
    layout.rows = {42};
    const Bytes png = WritePng(layout);
    std::unique_ptr<GpImage> image;
    // The lower-case first letter marks each of these types as ancillary, and prVt stands for one
    // that no decoder knows. The body is only the letter x repeated, so nothing useful could be
    // parsed from it.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "prVt"}) {
        for (std::size_t length : {std::size_t{1000}, (std::size_t{16} << 20) + 1}) {
            ASSERT_EQ(Decode(WithChunk(png, type, length), image), Ok) << type << " " << length;
            EXPECT_EQ(Index(*image, 0, 0), 42u);
        }
    }
}

// Deflate gives at most 1032 bytes a byte; zlib's best on zeros comes close,
// and the file must still decode: 16000 x 16000 at one bit is 32 MB of
// samples from about 31 KB of IDAT.
TEST(PngChunks, TheMostCompressedValidImageFitsTheBudget) {
    PngLayout layout;
    layout.width = layout.height = 16000;
    layout.bitDepth = 1;
    // A row of 16000 one-bit samples fills exactly 2000 bytes.
    layout.rows.assign(std::size_t{2000} * 16000, 0);
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WritePng(layout), image), Ok) << FailureReason();
    EXPECT_EQ(image->format, PixelFormat1bppIndexed);
}

}  // namespace

namespace {

// Unlike WithChunk, this builds a standalone chunk around a given body. An empty body is valid, as
// for IEND: the length is 0 and the CRC covers just the four letters of the type.
Bytes PngChunk(const char* type, const Bytes& body) {
    Bytes chunk = {BYTE(body.size() >> 24), BYTE(body.size() >> 16), BYTE(body.size() >> 8), BYTE(body.size())};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(body.size() + 4)));
    chunk.insert(chunk.end(), {BYTE(crc >> 24), BYTE(crc >> 16), BYTE(crc >> 8), BYTE(crc)});
    return chunk;
}

// 10000 x 10000 grey needs 100 MB of samples; 120 KB of stored (level 0)
// deflate data pass the budget of 1032 bytes a byte but inflate to 120 KB
// only. The stream is inflated before the bitmap is allocated, so the file
// is refused without the 100 MB.
TEST(PngChunks, ShortPixelDataOfALargeImageIsRefusedBeforeTheBitmap) {
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 0x2710 is 10000, for both width and height; then come depth 8, colour type 0 (grey) and
    // zeros for compression, filter and interlace methods.
    Append(file, PngChunk("IHDR", {0, 0, 0x27, 0x10, 0, 0, 0x27, 0x10, 8, 0, 0, 0, 0}));
    Bytes samples(120000);
    std::uint32_t seed = 7;
    for (BYTE& b : samples) b = static_cast<BYTE>((seed = seed * 1103515245u + 12345u) >> 24);
    Bytes stored(compressBound(static_cast<uLong>(samples.size())));
    // On input this is the room in the buffer, and compress2 replaces it with the size written, so
    // the buffer must be cut to it before it becomes the chunk's body. The budget then allows
    // about 120000 * 1032 = 124 million bytes, above the 100 million needed.
    uLongf storedSize = static_cast<uLongf>(stored.size());
    ASSERT_EQ(compress2(stored.data(), &storedSize, samples.data(), static_cast<uLong>(samples.size()), 0), Z_OK);
    stored.resize(storedSize);
    Append(file, PngChunk("IDAT", stored));
    Append(file, PngChunk("IEND", {}));
    std::unique_ptr<GpImage> image;
    // Clearing first makes sure that the message checked below comes from this decode.
    ClearFailureReason();
    EXPECT_EQ(Decode(file, image), InvalidParameter);
    EXPECT_EQ(FailureReason(), "PNG: not enough image data");
    // Corrupt deflate data is refused there too, with zlib's words.
    stored[2] = 0xFF;  // a block type that does not exist
    // The signature and IHDR are kept. PngChunk computes a fresh CRC over the damaged data, so the
    // chunk itself is valid and the error has to come from inflating it. Byte 2 is the first after
    // the two-byte zlib header, where the block type is stored.
    Bytes corrupt(file.begin(), file.begin() + 33);
    Append(corrupt, PngChunk("IDAT", stored));
    Append(corrupt, PngChunk("IEND", {}));
    EXPECT_EQ(Decode(corrupt, image), InvalidParameter);
    // rfind with position 0 tests for a prefix; the rest of the message is zlib's and is not fixed
    // here.
    EXPECT_EQ(FailureReason().rfind("PNG: IDAT: ", 0), 0u) << FailureReason();
}

}  // namespace

namespace {

// The image data's zlib checksum is not checked again: the IDAT chunk's CRC
// covers the same bytes, and a chunk whose CRC is wrong is still refused.
TEST(PngChunks, ImageDataIsCheckedByItsChunkCrc) {
    PngLayout layout;
    layout.width = 3;
    layout.height = 2;
    layout.colorType = PNG_COLOR_TYPE_RGB;
    layout.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const Bytes file = WritePng(layout);
    // The walk starts at the first chunk, after the signature. Each step skips the data and 12
    // bytes of length, type and CRC, so IHDR with its 13 bytes leads from 8 to 33.
    std::size_t idat = 8;
    while (std::memcmp(file.data() + idat + 4, "IDAT", 4) != 0) {
        const std::size_t length = std::size_t{file[idat]} << 24 | file[idat + 1] << 16 | file[idat + 2] << 8 | file[idat + 3];
        idat += 12 + length;
        // This keeps the next comparison of the type inside the file if IDAT is never found.
        ASSERT_LT(idat + 8, file.size());
    }
    const std::size_t length = std::size_t{file[idat]} << 24 | file[idat + 1] << 16 | file[idat + 2] << 8 | file[idat + 3];

    Bytes wrongChecksum = file;  // the stream's last four bytes, the chunk's CRC made right again
    // The data starts 8 bytes into the chunk, so this is its last byte, and the last of the
    // checksum that ends the zlib stream. That holds as long as the whole stream is in this one
    // IDAT chunk.
    wrongChecksum[idat + 8 + length - 1] ^= 0xFF;
    const auto crc = static_cast<std::uint32_t>(crc32(0, wrongChecksum.data() + idat + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i) wrongChecksum[idat + 8 + length + i] = static_cast<BYTE>(crc >> (24 - 8 * i));
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(wrongChecksum, image), Ok);
    // The pixel's samples start at byte (1 * 3 + 2) * 3 = 15 of the rows: 16, 17, 18, read back as
    // blue, green, red.
    EXPECT_EQ(Bgr(*image, 2, 1), (std::array<BYTE, 3>{18, 17, 16}));

    Bytes wrongCrc = file;  // the same byte changed, the CRC left as it was
    wrongCrc[idat + 8 + length - 1] ^= 0xFF;
    // A fresh pointer is needed, as image still holds the bitmap decoded above and could not show
    // that the refused file yields none.
    std::unique_ptr<GpImage> refused;
    EXPECT_EQ(Decode(wrongCrc, refused), InvalidParameter);
    EXPECT_FALSE(refused);
}

}  // namespace

namespace {

// 8-bit RGB and RGBA rows are read without libpng's row code: every filter
// type must come back exact, over many IDAT chunks, with odd widths.
TEST(PngRows, EveryFilterOfTrueColourRowsComesBackExact) {
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                           PNG_ALL_FILTERS};
    for (int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        const UINT channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        // At width 1 no byte has a left neighbour, so Sub, Average and Paeth must take it as zero;
        // at width 2 only the second pixel has one.
        for (UINT width : {1u, 2u, 301u}) {
            const UINT height = 97;
            PngLayout layout;
            layout.width = width;
            layout.height = height;
            layout.colorType = colorType;
            // Smooth ramps with noise in them, so that every predictor is
            // picked and every sum wraps somewhere.
            for (UINT y = 0; y < height; ++y)
                for (UINT x = 0; x < width * channels; ++x) {
                    // The hash is a fixed function of x and y, so the noise, added to about one
                    // byte in seven, is the same on each run and a failure can be repeated.
                    std::uint32_t h = (x * 2654435761u) ^ (y * 40503u);
                    h ^= h >> 13;
                    layout.rows.push_back(static_cast<BYTE>(x * 3 + y * 5 + (h % 7 == 0 ? h >> 8 : 0)));
                }
            for (int filter : filters) {
                SCOPED_TRACE(::testing::Message() << "type " << colorType << " width " << width << " filter " << filter);
                layout.filters = filter;
                std::unique_ptr<GpImage> image;
                ASSERT_EQ(Decode(WritePng(layout), image), Ok);
                // Mismatches are counted and checked once per image, so a broken filter gives one
                // failure and not up to 301 * 97 = 29197 of them.
                int wrong = 0;
                for (UINT y = 0; y < height; ++y)
                    for (UINT x = 0; x < width; ++x) {
                        // The source rows are packed without gaps, while the bitmap's rows are
                        // found through Row, which allows for padding between them.
                        const BYTE* s = layout.rows.data() + (std::size_t{y} * width + x) * channels;
                        const BYTE* d = image->Row(y) + std::size_t{x} * channels;
                        // The bitmap holds blue first and the file red first, so bytes 0 and 2 are
                        // compared crosswise. The fourth byte is read only for RGBA; in an RGB row
                        // it would belong to the next pixel or lie past the last one.
                        wrong += d[0] != s[2] || d[1] != s[1] || d[2] != s[0] || (channels == 4 && d[3] != s[3]);
                    }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

}  // namespace
