// Drawing any bitmap onto a 32-bit ARGB surface: each format's pixels as
// 8-bit ARGB, worked out by hand from the format's layout.
#include <array>

#include "gdiplus_session.h"
#include "platform/gdiplus/argb_conversion.h"

using namespace Gdiplus;

namespace {

// Compares drawn pixels with values worked out by hand. A test fills a source bitmap, DrawRow puts
// it on a fresh ARGB surface through the flat GDI+ calls, and ReadArgbRow turns one row of the
// result into ARGB numbers. The thread test skips the draw call and hands source and target to
// ConvertImageToArgb, because it has to choose the thread count. A source must be unlocked before
// it is drawn, since a locked one is refused.
class Drawing : public ::testing::Test {
protected:
    // Draws `source` onto a fresh ARGB bitmap of its size; returns row `y`.
    std::vector<ARGB> DrawRow(GpImage* source, UINT y = 0) {
        // The target takes the source's exact size because a rectangle of another size is refused,
        // as RefusedDraws shows. DrawRow therefore always asks for an unscaled draw at the origin.
        UINT width = 0, height = 0;
        EXPECT_EQ(GdipGetImageWidth(source, &width), Ok);
        EXPECT_EQ(GdipGetImageHeight(source, &height), Ok);
        ImagePtr target = NewImage(static_cast<INT>(width), static_cast<INT>(height), PixelFormat32bppARGB);
        GpGraphics* graphics = nullptr;
        EXPECT_EQ(GdipGetImageGraphicsContext(target.get(), &graphics), Ok);
        EXPECT_EQ(GdipDrawImageRectI(graphics, source, 0, 0, static_cast<INT>(width), static_cast<INT>(height)), Ok);
        EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
        return ReadArgbRow(target.get(), y);
    }

    // Needs nothing from the fixture but the image, so the thread test can also use it on targets
    // that were never drawn on.
    static std::vector<ARGB> ReadArgbRow(GpImage* image, UINT y) {
        BitmapData data{};
        EXPECT_EQ(GdipBitmapLockBits(image, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
        // The stride is signed. Multiplied directly by the unsigned y, a negative stride would
        // wrap to a huge offset, so it is widened to a signed type first.
        const BYTE* row = static_cast<const BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y;
        std::vector<ARGB> pixels(data.Width);
        for (UINT x = 0; x < data.Width; ++x) {
            const BYTE* p = row + 4 * x;  // blue, green, red, alpha
            // Each byte is widened to ARGB before its shift. Left as a promoted int, an alpha of
            // 128 or more would be shifted into the sign bit.
            pixels[x] = (ARGB{p[3]} << 24) | (ARGB{p[2]} << 16) | (ARGB{p[1]} << 8) | p[0];
        }
        // The pixels are already copied out, because the row pointer may not be used once the lock
        // is released.
        EXPECT_EQ(GdipBitmapUnlockBits(image, &data), Ok);
        return pixels;
    }
};

// One row of source bytes and the pixels it must become. Narrow channels are stretched to the full
// range: in RGB565 the value 0x0401 has green 32 of 63 and blue 1 of 31, giving 0x82 and 0x08.
// Premultiplied channels are divided by alpha: 0x40 at alpha 0x80 is 64 * 255 / 128 = 127.5,
// rounded to 0x80, while 200 at alpha 100 would be 510 and is capped at 0xFF.
struct FormatCase {
    const char* name;
    PixelFormat format;
    INT width;
    std::vector<BYTE> row;
    // Empty when the case sets no palette.
    std::vector<ARGB> palette;
    std::vector<ARGB> expected;
};

// 16-bit values are little-endian; multi-channel pixels are stored blue first.
const FormatCase formatCases[] = {
    {"1bpp: leftmost pixel in the high bit", PixelFormat1bppIndexed, 3, {0b10100000},
     {0xFF112233, 0x80445566}, {0x80445566, 0xFF112233, 0x80445566}},
    {"1bpp: index past a one-entry palette is opaque black", PixelFormat1bppIndexed, 2, {0b01000000},
     {0x11223344}, {0x11223344, 0xFF000000}},
    {"4bpp: high nibble first, index past the palette", PixelFormat4bppIndexed, 3, {0x2F, 0x10},
     {0x01010101, 0x02020202, 0x7F030303}, {0x7F030303, 0xFF000000, 0x02020202}},
    {"8bpp", PixelFormat8bppIndexed, 3, {1, 0, 200}, {0x00000000, 0x7F10FF20},
     {0x7F10FF20, 0x00000000, 0xFF000000}},
    {"8bpp with no palette", PixelFormat8bppIndexed, 1, {0}, {}, {0xFF000000}},
    {"16bpp gray: rounded to 8 bits", PixelFormat16bppGrayScale, 4, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x01, 0x01},
     {}, {0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFF010101}},
    {"RGB555: top bit ignored", PixelFormat16bppRGB555, 2, {0x10, 0x7C, 0x20, 0x80}, {},
     {0xFFFF0084, 0xFF000800}},
    {"ARGB1555: top bit is alpha", PixelFormat16bppARGB1555, 2, {0x10, 0x7C, 0xE0, 0x83}, {},
     {0x00FF0084, 0xFF00FF00}},
    {"RGB565: six bits of green", PixelFormat16bppRGB565, 2, {0xE0, 0xFF, 0x01, 0x04}, {},
     {0xFFFFFF00, 0xFF008208}},
    {"24bpp", PixelFormat24bppRGB, 2, {0x01, 0x02, 0x03, 0xFF, 0x00, 0x80}, {}, {0xFF030201, 0xFF8000FF}},
    {"32bpp RGB: fourth byte ignored", PixelFormat32bppRGB, 2, {1, 2, 3, 0x00, 4, 5, 6, 0x77}, {},
     {0xFF030201, 0xFF060504}},
    {"32bpp PARGB: divided by alpha, rounded, capped", PixelFormat32bppPARGB, 4,
     {0x40, 0x20, 0x80, 0x80, 5, 5, 5, 0, 200, 0, 0, 100, 1, 2, 3, 255}, {},
     {0x80FF4080, 0x00000000, 0x640000FF, 0xFF030201}},
    {"48bpp: channels rounded to 8 bits", PixelFormat48bppRGB, 2,
     {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x01, 0x01, 0x80, 0x00, 0x7F, 0x7F}, {}, {0xFFFF8000, 0xFF7F0001}},
    {"64bpp ARGB", PixelFormat64bppARGB, 1, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80}, {}, {0x808000FF}},
    {"64bpp PARGB: divided at 16 bits, capped", PixelFormat64bppPARGB, 3,
     {0x00, 0x00, 0x00, 0x80, 0x00, 0x40, 0x00, 0x80,   // a 32768, r 16384, g 32768, b 0
      0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x00, 0x00,   // alpha 0
      0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01},  // r 65535 over alpha 256
     {}, {0x8080FF00, 0x00000000, 0x01FF0000}},
};

TEST_F(Drawing, EveryFormatGivesItsOwnColourAndAlpha) {
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.name);
        ImagePtr source = NewImage(c.width, 1, c.format);
        WriteRow(source.get(), 0, c.row);
        // An empty palette means that no palette call is made at all, not that one with zero
        // entries is set. The case without a palette relies on this, and its index 0 must still
        // come out as opaque black.
        if (!c.palette.empty()) SetPalette(source.get(), c.palette);
        EXPECT_EQ(DrawRow(source.get()), c.expected);
    }
}

// The first pixel has alpha 0 but non-zero colour, and that colour must survive. Blending or
// clearing transparent pixels would lose it, so this pins the draw down as a plain replacement.
TEST_F(Drawing, ArgbSourceIsCopiedUnchanged) {
    ImagePtr source = NewImage(2, 1, PixelFormat32bppARGB);
    WriteRow(source.get(), 0, {0x10, 0x20, 0x30, 0x00, 1, 2, 3, 4});
    EXPECT_EQ(DrawRow(source.get()), (std::vector<ARGB>{0x00302010, 0x04030201}));
}

// The unused padding bytes stay 0, so a row read at a 9-byte step would show them as wrong
// colours.
TEST_F(Drawing, RowsLandAtTheirOwnPositionWhateverTheStride) {
    // Three 24-bit pixels per row (9 bytes, padded to 12), bottom-up in memory.
    std::array<BYTE, 24> memory{};
    const BYTE bottomRow[9] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    const BYTE topRow[9] = {4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::copy(std::begin(bottomRow), std::end(bottomRow), memory.begin());
    std::copy(std::begin(topRow), std::end(topRow), memory.begin() + 12);
    GpBitmap* raw = nullptr;
    // The scan pointer names the top row, which lies in the second 12 bytes, and the stride of -12
    // steps back to the start of the array for row 1.
    ASSERT_EQ(GdipCreateBitmapFromScan0(3, 2, -12, PixelFormat24bppRGB, memory.data() + 12, &raw), Ok);
    ImagePtr source(raw);
    EXPECT_EQ(DrawRow(source.get(), 0), (std::vector<ARGB>{0xFF060504, 0xFF090807, 0xFF0C0B0A}));
    EXPECT_EQ(DrawRow(source.get(), 1), (std::vector<ARGB>{0xFF010101, 0xFF020202, 0xFF030303}));
}

// Rows shared out over threads in runs: every row, the last short run
// included, is converted once, to the same pixels as at one thread.
TEST_F(Drawing, SamePixelsAtAnyThreadCount) {
    // 301 rows do not divide evenly by 2, 5 or 16, so a short run is left over at each of those
    // thread counts.
    const INT width = 37, height = 301;
    ImagePtr source = NewImage(width, height, PixelFormat24bppRGB);
    for (INT y = 0; y < height; ++y) {
        std::vector<BYTE> row(3 * width);
        // Neighbouring rows start 7 apart modulo 256, and rows fewer than 256 apart never start
        // with the same byte, so a row written to a nearby wrong place shows up.
        for (std::size_t k = 0; k < row.size(); ++k) row[k] = static_cast<BYTE>(y * 7 + k * 13);
        WriteRow(source.get(), static_cast<UINT>(y), row);
    }
    auto convert = [&](unsigned threads) {
        ImagePtr target = NewImage(width, height, PixelFormat32bppARGB);
        ConvertImageToArgb(*source, *target, threads);
        std::vector<std::vector<ARGB>> rows;
        for (INT y = 0; y < height; ++y) rows.push_back(ReadArgbRow(target.get(), static_cast<UINT>(y)));
        return rows;
    };
    const auto one = convert(1);
    // Checks the single-thread result by itself before it serves as the reference. The last pixel
    // of the last row starts at byte 108, so blue is 300 * 7 + 108 * 13 = 3504, which is 0xB0 in
    // eight bits. Green and red are 13 and 26 more, giving 0xFFCABDB0.
    EXPECT_EQ(one[300][36], 0xFF000000u | ARGB(BYTE(2100 + 108 * 13 + 26)) << 16 |
                                ARGB(BYTE(2100 + 108 * 13 + 13)) << 8 | BYTE(2100 + 108 * 13));
    for (unsigned threads : {2u, 5u, 16u}) EXPECT_EQ(convert(threads), one) << threads;
}

TEST_F(Drawing, SurfaceOnlyOnArgbBitmaps) {
    for (PixelFormat format : {PixelFormat8bppIndexed, PixelFormat32bppPARGB, PixelFormat32bppRGB}) {
        ImagePtr image = NewImage(1, 1, format);
        // Starts as a non-null pointer that is never used as a graphics object, so the null check
        // below proves that the refused call cleared it.
        GpGraphics* graphics = reinterpret_cast<GpGraphics*>(image.get());
        EXPECT_NE(GdipGetImageGraphicsContext(image.get(), &graphics), Ok) << format;
        EXPECT_EQ(graphics, nullptr);
    }
    GpGraphics* graphics = nullptr;
    EXPECT_EQ(GdipGetImageGraphicsContext(nullptr, &graphics), InvalidParameter);
    EXPECT_EQ(GdipDeleteGraphics(nullptr), InvalidParameter);
    EXPECT_EQ(GdipDrawImageRectI(nullptr, nullptr, 0, 0, 1, 1), InvalidParameter);
}

TEST_F(Drawing, RefusedDraws) {
    ImagePtr target = NewImage(2, 2, PixelFormat32bppARGB);
    ImagePtr source = NewImage(2, 2, PixelFormat24bppRGB);
    ImagePtr larger = NewImage(3, 2, PixelFormat24bppRGB);
    ImagePtr cmyk = NewImage(2, 2, PixelFormat32bppCMYK);
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(target.get(), &graphics), Ok);
    // Apart from the CMYK source, each of these breaks a rule about the arguments: an offset from
    // the origin, a rectangle narrower than the source, a source wider than the target, and no
    // source. An unsupported pixel format has a status of its own.
    EXPECT_EQ(GdipDrawImageRectI(graphics, source.get(), 1, 0, 2, 2), InvalidParameter);
    EXPECT_EQ(GdipDrawImageRectI(graphics, source.get(), 0, 0, 1, 2), InvalidParameter);
    EXPECT_EQ(GdipDrawImageRectI(graphics, larger.get(), 0, 0, 3, 2), InvalidParameter);
    EXPECT_EQ(GdipDrawImageRectI(graphics, nullptr, 0, 0, 2, 2), InvalidParameter);
    EXPECT_EQ(GdipDrawImageRectI(graphics, cmyk.get(), 0, 0, 2, 2), NotImplemented);

    BitmapData data{};
    // Even a read lock blocks the draw. Repeating the same call after the unlock shows that the
    // lock was the only obstacle and that the graphics object still works after the refusals.
    ASSERT_EQ(GdipBitmapLockBits(source.get(), nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data), Ok);
    EXPECT_EQ(GdipDrawImageRectI(graphics, source.get(), 0, 0, 2, 2), WrongState);
    ASSERT_EQ(GdipBitmapUnlockBits(source.get(), &data), Ok);
    EXPECT_EQ(GdipDrawImageRectI(graphics, source.get(), 0, 0, 2, 2), Ok);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
}

}  // namespace
