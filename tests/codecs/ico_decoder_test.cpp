// The ICO decoder: the entry chosen, its mask or alpha, entries outside the file.
#include <gtest/gtest.h>
#include <png.h>

#include "fixtures.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

// A 2 x 2 icon entry of 4-bit colour rows and a mask hiding the top-left pixel.
Bytes FourBitDib() {
    DibLayout layout;
    layout.width = 2;
    layout.height = 4;  // colour rows plus mask rows
    layout.bitCount = 4;
    layout.palette.assign(16, Argb(0, 0, 0, 0));
    layout.palette[1] = Argb(0, 10, 20, 30);
    layout.palette[2] = Argb(0, 40, 50, 60);
    Bytes dib = DibTables(layout);
    Append(dib, {0x21, 0, 0, 0, 0x12, 0, 0, 0});                // bottom row 2 1, top row 1 2
    Append(dib, {0b00000000, 0, 0, 0, 0b10000000, 0, 0, 0});  // mask: bottom clear, top-left set
    return dib;
}

Bytes ThirtyTwoBitDib(BYTE alpha) {
    DibLayout layout;
    layout.width = 1;
    layout.height = 2;
    layout.bitCount = 32;
    Bytes dib = DibTables(layout);
    Append(dib, {1, 2, 3, alpha});
    Append(dib, {0x80, 0, 0, 0});  // the mask hides the pixel
    return dib;
}

Bytes PngEntry(UINT size) {
    PngLayout layout;
    layout.width = layout.height = size;
    layout.colorType = PNG_COLOR_TYPE_RGB;  // not RGBA: icon entries always come out as 32bppARGB
    layout.rows.assign(std::size_t{size} * size * 3, 0);
    layout.rows[0] = 200, layout.rows[1] = 100, layout.rows[2] = 50;
    return WritePng(layout);
}

TEST(Ico, DibEntryUsesItsMaskForTransparency) {
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteIco({{2, 2, 4, FourBitDib()}}), image), Ok);
    ASSERT_EQ(image->format, PixelFormat32bppARGB);
    ASSERT_EQ(image->width, 2u);
    ASSERT_EQ(image->height, 2u);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(0, 10, 20, 30));
    EXPECT_EQ(Bgra(*image, 1, 0), Argb(255, 40, 50, 60));
    EXPECT_EQ(Bgra(*image, 0, 1), Argb(255, 40, 50, 60));
    EXPECT_EQ(Bgra(*image, 1, 1), Argb(255, 10, 20, 30));
}

TEST(Ico, ThirtyTwoBitEntryKeepsItsOwnAlpha) {
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteIco({{1, 1, 32, ThirtyTwoBitDib(77)}}), image), Ok);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(77, 3, 2, 1));  // the mask is ignored
    // With alpha all zero the entry is an old-style icon: the mask decides.
    ASSERT_EQ(Decode(WriteIco({{1, 1, 32, ThirtyTwoBitDib(0)}}), image), Ok);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(0, 3, 2, 1));
}

TEST(Ico, PngEntryDecodesAs32bppArgb) {
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteIco({{3, 3, 32, PngEntry(3)}}), image), Ok);
    ASSERT_EQ(image->format, PixelFormat32bppARGB);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(255, 200, 100, 50));
    EXPECT_EQ(Bgra(*image, 2, 2), Argb(255, 0, 0, 0));
}

TEST(Ico, LargestEntryWinsThenTheDeepest) {
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteIco({{2, 2, 4, FourBitDib()}, {3, 3, 32, PngEntry(3)}, {1, 1, 32, ThirtyTwoBitDib(9)}}),
                     image),
              Ok);
    EXPECT_EQ(image->width, 3u);
    // Same size: 32 bits beat 4.
    ASSERT_EQ(Decode(WriteIco({{2, 2, 4, FourBitDib()}, {2, 2, 32, PngEntry(2)}}), image), Ok);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(255, 200, 100, 50));
    // A size byte of 0 means 256, larger than 255.
    ASSERT_EQ(Decode(WriteIco({{255, 255, 32, PngEntry(3)}, {0, 0, 32, PngEntry(4)}}), image), Ok);
    EXPECT_EQ(image->width, 4u);
}

TEST(Ico, EntryOutsideTheFileIsRefused) {
    Bytes file = WriteIco({{2, 2, 4, FourBitDib()}});
    file[6 + 12] = 0xF0;  // image offset far past the end
    std::unique_ptr<GpImage> image;
    EXPECT_NE(Decode(file, image), Ok);
    EXPECT_FALSE(image);
}

}  // namespace
