#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>

#include "fixtures.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

TiffLayout Rgb(int compression) {
    TiffLayout layout;
    layout.width = 3;
    layout.height = 2;
    layout.compression = compression;
    layout.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 100, 150, 200, 255, 255, 255};
    return layout;
}

TEST(Tiff, RgbBecomesOpaque32bppArgbWhateverTheCompression) {
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        std::unique_ptr<GpImage> image;
        ASSERT_EQ(Decode(WriteTiff(Rgb(compression)), image), Ok) << compression;
        ASSERT_EQ(image->format, PixelFormat32bppARGB);
        ASSERT_EQ(image->width, 3u);
        ASSERT_EQ(image->height, 2u);
        EXPECT_EQ(Bgra(*image, 0, 0), Argb(255, 255, 0, 0));
        EXPECT_EQ(Bgra(*image, 2, 0), Argb(255, 0, 0, 255));
        EXPECT_EQ(Bgra(*image, 0, 1), Argb(255, 1, 2, 3));  // top row first: the orientation is honoured
        EXPECT_EQ(Bgra(*image, 1, 1), Argb(255, 100, 150, 200));
    }
}

TEST(Tiff, UnassociatedAlphaComesBackStraight) {
    TiffLayout layout;
    layout.width = 3;
    layout.samples = 4;
    layout.pixels = {10, 20, 30, 255, 200, 100, 50, 128, 90, 90, 90, 0};
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteTiff(layout), image), Ok);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(255, 10, 20, 30));
    ARGB half = Bgra(*image, 1, 0);
    EXPECT_EQ(half >> 24, 128u);
    // libtiff premultiplies; undoing it may be off by one.
    EXPECT_LE(std::abs(int((half >> 16) & 0xFF) - 200), 1);
    EXPECT_LE(std::abs(int((half >> 8) & 0xFF) - 100), 1);
    EXPECT_LE(std::abs(int(half & 0xFF) - 50), 1);
    EXPECT_EQ(Bgra(*image, 2, 0) >> 24, 0u);
}

TEST(Tiff, IccProfileIsKept) {
    TiffLayout layout = Rgb(COMPRESSION_NONE);
    layout.icc = SrgbProfile();
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteTiff(layout), image), Ok);
    EXPECT_EQ(image->iccProfile, layout.icc);
}

TEST(Tiff, BigEndianFileDecodesAlike) {
    TiffLayout layout = Rgb(COMPRESSION_NONE);
    layout.bigEndian = true;
    Bytes file = WriteTiff(layout);
    ASSERT_EQ(file[0], 'M');
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(file, image), Ok);
    EXPECT_EQ(Bgra(*image, 1, 1), Argb(255, 100, 150, 200));
}

}  // namespace
