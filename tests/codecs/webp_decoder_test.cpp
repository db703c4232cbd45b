#include <gtest/gtest.h>

#include "fixtures.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

TEST(Webp, AlphaImageBecomes32bppArgbNotPremultiplied) {
    Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 40, 50, 60, 1, 70, 80, 90, 254};
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteWebpLossless(3, 2, rgba), image), Ok);
    ASSERT_EQ(image->format, PixelFormat32bppARGB);
    ASSERT_EQ(image->width, 3u);
    ASSERT_EQ(image->height, 2u);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(255, 255, 0, 0));
    EXPECT_EQ(Bgra(*image, 1, 0), Argb(128, 0, 255, 0));
    EXPECT_EQ(Bgra(*image, 2, 0) >> 24, 0u);  // the encoder may change colour under alpha 0
    EXPECT_EQ(Bgra(*image, 0, 1), Argb(255, 10, 20, 30));
    EXPECT_EQ(Bgra(*image, 1, 1), Argb(1, 40, 50, 60));
    EXPECT_EQ(Bgra(*image, 2, 1), Argb(254, 70, 80, 90));
}

TEST(Webp, OpaqueImageBecomes24bppRgb) {
    Bytes rgba = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255};
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteWebpLossless(3, 1, rgba), image), Ok);
    ASSERT_EQ(image->format, PixelFormat24bppRGB);
    EXPECT_EQ(Bgr(*image, 0, 0), (std::array<BYTE, 3>{3, 2, 1}));
    EXPECT_EQ(Bgr(*image, 2, 0), (std::array<BYTE, 3>{9, 8, 7}));
}

TEST(Webp, IccpChunkIsKept) {
    Bytes rgba = {1, 2, 3, 200, 4, 5, 6, 255};
    Bytes icc = SrgbProfile();
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WithWebpIcc(WriteWebpLossless(2, 1, rgba), 2, 1, icc), image), Ok);
    EXPECT_EQ(image->iccProfile, icc);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(200, 1, 2, 3));
}

// libwebp codes 4000 x 4000 of one colour in well under a kilobyte: the
// most compressed files its encoder writes must still fit the budget.
TEST(Webp, FlatLosslessImageFromLibwebpFitsTheBudget) {
    const UINT side = 4000;
    Bytes rgba;
    rgba.reserve(std::size_t{side} * side * 4);
    for (UINT i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {10, 200, 30, 128});
    const Bytes file = WriteWebpLossless(side, side, rgba);
    ASSERT_LT(file.size(), 1024u);
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(file, image), Ok);
    EXPECT_EQ(Bgra(*image, side - 1, side - 1), Argb(128, 10, 200, 30));
}

}  // namespace
