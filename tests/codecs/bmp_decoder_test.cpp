// The BMP decoder: depths, row orders, bit fields, run lengths and malformed headers.
#include <gtest/gtest.h>

#include "fixtures.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

// Drives the BMP decoder from DibLayout descriptions: WriteBmp turns a layout into file bytes,
// Decode reads them back, and pixel readers such as Index, Bgr and Word check the stored rows.
// MustDecode serves the layouts that have to succeed; a failed status is recorded without stopping
// the test, so callers assert that the pointer is set before they use it. The malformed headers
// call Decode directly, because there a failure is the expected result.
std::unique_ptr<GpImage> MustDecode(const DibLayout& layout) {
    std::unique_ptr<GpImage> image;
    EXPECT_EQ(Decode(WriteBmp(layout), image), Ok);
    return image;
}

// Flattens the image from the top row down, one entry per pixel whatever the bit depth, so one
// expected list can be compared with packed 1, 4 and 8 bit rows.
std::vector<UINT> Indexes(const GpImage& image) {
    std::vector<UINT> out;
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) out.push_back(Index(image, x, y));
    return out;
}

const std::vector<ARGB> palette4 = {Argb(255, 0, 0, 0), Argb(255, 255, 0, 0), Argb(255, 0, 255, 0),
                                    Argb(255, 0, 0, 255)};

TEST(Bmp, IndexedDepthsKeepTheirBitsAndPalette) {
    struct Case {
        UINT bits;
        PixelFormat format;
        Bytes pixels;  // two rows of 3 pixels, bottom row first, rows padded to 4 bytes
    } cases[] = {
        {1, PixelFormat1bppIndexed, {0b10100000, 0, 0, 0, 0b01100000, 0, 0, 0}},
        {4, PixelFormat4bppIndexed, {0x12, 0x30, 0, 0, 0x01, 0x20, 0, 0}},
        {8, PixelFormat8bppIndexed, {1, 2, 3, 0, 0, 1, 2, 0}},
    };
    // These lists start with the top row, which is the second group in the file bytes. For 1 bit,
    // 0b01100000 gives 0 1 1 first, then 0b10100000 gives 1 0 1.
    const std::vector<std::vector<UINT>> expected = {{0, 1, 1, 1, 0, 1}, {0, 1, 2, 1, 2, 3}, {0, 1, 2, 1, 2, 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        DibLayout layout;
        layout.width = 3;
        layout.height = 2;
        layout.bitCount = cases[i].bits;
        // One bit can address two entries, so that case takes the first two colours; the decoded
        // palette is compared whole further down.
        layout.palette = cases[i].bits == 1 ? std::vector<ARGB>(palette4.begin(), palette4.begin() + 2) : palette4;
        layout.colorsUsed = static_cast<UINT>(layout.palette.size());
        layout.pixels = cases[i].pixels;
        auto image = MustDecode(layout);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->format, cases[i].format);
        EXPECT_EQ(Indexes(*image), expected[i]) << cases[i].bits << " bits";
        EXPECT_EQ(image->palette, layout.palette);
    }
}

TEST(Bmp, TopDownAndBottomUpRowsEndInTheSamePlaces) {
    // Two 24 bit pixels take 6 bytes, and the two zeros pad the row to the multiple of 4 that BMP
    // requires.
    Bytes bottomRow = {1, 2, 3, 4, 5, 6, 0, 0}, topRow = {7, 8, 9, 10, 11, 12, 0, 0};
    DibLayout up;
    up.width = 2;
    up.height = 2;
    up.pixels = bottomRow;
    Append(up.pixels, topRow);
    DibLayout down = up;
    // A negative height marks rows stored top first, so the row blocks swap places in the file
    // while the decoded image must still report a height of 2.
    down.height = -2;
    down.pixels = topRow;
    Append(down.pixels, bottomRow);
    for (const DibLayout& layout : {up, down}) {
        auto image = MustDecode(layout);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->format, PixelFormat24bppRGB);
        ASSERT_EQ(image->height, 2u);
        EXPECT_EQ(Bgr(*image, 0, 0), (std::array<BYTE, 3>{7, 8, 9}));
        EXPECT_EQ(Bgr(*image, 1, 1), (std::array<BYTE, 3>{4, 5, 6}));
    }
}

TEST(Bmp, SixteenBitLayoutsMapToTheirFormats) {
    struct Case {
        UINT compression;
        std::vector<UINT> masks;
        PixelFormat format;
    } cases[] = {
        {0, {}, PixelFormat16bppRGB555},
        {3, {0x7C00, 0x03E0, 0x001F}, PixelFormat16bppRGB555},
        {3, {0xF800, 0x07E0, 0x001F}, PixelFormat16bppRGB565},
    };
    for (const Case& c : cases) {
        DibLayout layout;
        layout.width = 2;
        layout.bitCount = 16;
        layout.compression = c.compression;
        layout.masks = c.masks;
        // Two little-endian words: 0x34, 0x12 is 0x1234 and 0xCD, 0xAB is 0xABCD.
        layout.pixels = {0x34, 0x12, 0xCD, 0xAB};
        auto image = MustDecode(layout);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->format, c.format);
        EXPECT_EQ(Word(*image, 0, 0, 0), 0x1234u);  // the words pass through unchanged
        EXPECT_EQ(Word(*image, 1, 0, 0), 0xABCDu);
    }
}

TEST(Bmp, OtherBitfieldsAreScaledTo32bppArgb) {
    DibLayout layout;
    layout.width = 2;
    layout.bitCount = 16;
    layout.compression = 3;
    layout.masks = {0x0F00, 0x00F0, 0x000F};  // 4 bits a channel, no alpha
    layout.pixels = {0x8F, 0x0F, 0x00, 0x00};  // 0x0F8F: red 15, green 8, blue 15
    auto image = MustDecode(layout);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->format, PixelFormat32bppARGB);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(255, 255, 136, 255));  // 8 * 255 / 15 = 136
    // The second word is 0, yet its alpha is 255: without an alpha mask pixels come out opaque.
    EXPECT_EQ(Bgra(*image, 1, 0), Argb(255, 0, 0, 0));
}

TEST(Bmp, ThirtyTwoBitAlphaOnlyWithAnAlphaMask) {
    Bytes pixels = {10, 20, 30, 40, 50, 60, 70, 0};
    DibLayout plain;
    plain.width = 2;
    plain.bitCount = 32;
    plain.pixels = pixels;
    auto image = MustDecode(plain);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, PixelFormat32bppRGB);  // the 4th byte is unused
    // Bytes 10, 20, 30 are blue, green, red, so the colour is 30 << 16 | 20 << 8 | 10 = 0x1E140A.
    // The top byte is masked off because this format gives it no meaning.
    EXPECT_EQ(Bgra(*image, 0, 0) & 0xFFFFFF, 0x1E140Au);

    DibLayout v4 = plain;
    // With a header longer than 40 bytes DibTables stores the four masks inside the header, in the
    // order red, green, blue, alpha.
    v4.headerSize = 108;
    v4.compression = 3;
    v4.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    image = MustDecode(v4);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, PixelFormat32bppARGB);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(40, 30, 20, 10));
    // Alpha 0 must not clear or scale the colour channels.
    EXPECT_EQ(Bgra(*image, 1, 0), Argb(0, 70, 60, 50));

    DibLayout swapped = v4;  // alpha in the low byte, blue in the top one
    // The same bytes 10, 20, 30, 40 now read as alpha, red, green, blue, which shows that the
    // masks and not the byte positions decide the channels.
    swapped.masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};
    image = MustDecode(swapped);
    ASSERT_TRUE(image);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(10, 20, 30, 40));
}

TEST(Bmp, Rle8RunsLiteralsDeltaAndEnd) {
    DibLayout layout;
    layout.width = 4;
    layout.height = 3;
    layout.bitCount = 8;
    layout.compression = 1;
    layout.palette = palette4;
    // The runs use indexes 7 and 9, so the palette is grown to ten entries to hold them.
    layout.palette.resize(10, Argb(255, 1, 1, 1));
    layout.colorsUsed = 10;
    layout.pixels = {
        3, 7, 0, 0,           // bottom row: three 7s, end of line
        0, 3, 1, 2, 3, 0,     // middle row: literal 1 2 3, padded
        0, 0,                 // end of line
        0, 2, 2, 0, 2, 9,     // top row: skip two pixels, two 9s
        0, 1,                 // end of bitmap
    };
    auto image = MustDecode(layout);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->format, PixelFormat8bppIndexed);
    // Pixels the stream skips or leaves unwritten read as 0: the first two of the top row, and the
    // last one of the middle and bottom rows.
    EXPECT_EQ(Indexes(*image), (std::vector<UINT>{0, 0, 9, 9, 1, 2, 3, 0, 7, 7, 7, 0}));
}

TEST(Bmp, Rle4AlternatesNibblesAndDeltaSkipsRows) {
    DibLayout layout;
    layout.width = 5;
    layout.height = 3;
    layout.bitCount = 4;
    layout.compression = 2;
    layout.palette = palette4;
    layout.palette.resize(16, Argb(255, 1, 1, 1));
    layout.pixels = {
        5, 0x12, 0, 0,        // bottom row: 1 2 1 2 1
        0, 2, 1, 1,           // down one row and right one pixel: the middle row stays 0
        0, 3, 0x34, 0x50,     // top row from x 1: literal 3 4 5
        0, 1,
    };
    auto image = MustDecode(layout);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->format, PixelFormat4bppIndexed);
    // After the end of line the position is x 0 on the middle row; the delta moves it to x 1 on
    // the top row, where 3 4 5 fill x 1 to 3. The literal's two bytes already end on a 16 bit
    // boundary, so no padding follows.
    EXPECT_EQ(Indexes(*image), (std::vector<UINT>{0, 3, 4, 5, 0, 0, 0, 0, 0, 0, 1, 2, 1, 2, 1}));
}

TEST(Bmp, OldCoreHeaderWithThreeBytePalette) {
    DibLayout layout;
    layout.headerSize = 12;
    layout.width = 2;
    layout.bitCount = 8;
    // The 12 byte header has no field for a colour count, so an 8 bit file must carry the full 256
    // entries or the pixels would be read from the wrong place.
    layout.palette.assign(256, Argb(255, 0, 0, 0));
    layout.palette[1] = Argb(255, 10, 20, 30);
    layout.pixels = {1, 0, 0, 0};
    auto image = MustDecode(layout);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->palette[1], Argb(255, 10, 20, 30));
    EXPECT_EQ(Index(*image, 0, 0), 1u);
}

TEST(Bmp, PixelPastAShortPaletteGetsAnEntry) {
    DibLayout layout;
    layout.width = 2;
    layout.bitCount = 8;
    layout.palette = {Argb(255, 1, 2, 3), Argb(255, 4, 5, 6)};
    layout.colorsUsed = 2;
    layout.pixels = {1, 200, 0, 0};
    auto image = MustDecode(layout);
    ASSERT_TRUE(image);
    // Index 200 needs 200 + 1 entries. The two stored colours stay as they are and the added entry
    // checked below is opaque black.
    ASSERT_EQ(image->palette.size(), 201u);
    EXPECT_EQ(image->palette[1], Argb(255, 4, 5, 6));
    EXPECT_EQ(image->palette[200], Argb(255, 0, 0, 0));
}

TEST(Bmp, MalformedHeadersAreRefused) {
    DibLayout good;
    good.width = 2;
    good.bitCount = 8;
    good.palette = palette4;
    good.colorsUsed = 4;
    good.pixels = {1, 2, 0, 0};
    struct Case {
        const char* what;
        DibLayout layout;
    };
    std::vector<Case> cases;
    // Applies one change to a copy of the good layout, so a case differs from it just in the
    // fields its lambda touches.
    auto with = [&](const char* what, auto change) {
        DibLayout layout = good;
        change(layout);
        cases.push_back({what, layout});
    };
    with("bit count 7", [](DibLayout& s) { s.bitCount = 7; });
    with("zero width", [](DibLayout& s) { s.width = 0; });
    with("negative width", [](DibLayout& s) { s.width = -2; });
    with("zero height", [](DibLayout& s) { s.height = 0; });
    with("unknown compression", [](DibLayout& s) { s.compression = 9; });
    with("RLE8 on 4 bits", [](DibLayout& s) { s.compression = 1, s.bitCount = 4; });
    // The stream 0, 1 is a complete end-of-bitmap marker, which leaves the negative height as the
    // reason to refuse.
    with("top-down RLE", [](DibLayout& s) { s.compression = 1, s.height = -1, s.pixels = {0, 1}; });
    // The pixels hold a single padded row of 4 bytes, half of what two rows need.
    with("rows missing", [](DibLayout& s) { s.height = 2; });
    // A count of 0 means the full 256 entries, 1024 bytes, while the file ends after the 16 bytes
    // of four entries.
    with("palette past the end", [](DibLayout& s) { s.colorsUsed = 0, s.pixels.clear(); });
    for (const Case& c : cases) {
        std::unique_ptr<GpImage> image;
        EXPECT_NE(Decode(WriteBmp(c.layout), image), Ok) << c.what;
        // A refused file must also leave the output pointer empty, not holding a partly filled
        // image.
        EXPECT_FALSE(image) << c.what;
    }
}

}  // namespace
