// The JPEG decoder: colour, grey and CMYK, the ICC profile, the cost of scans.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.h"
#include "platform/gdiplus/failure_reason.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

constexpr int tolerance = 2;  // JPEG is lossy even at quality 100

JpegLayout Flat(UINT width, UINT height, std::vector<BYTE> color) {
    JpegLayout layout;
    layout.width = width;
    layout.height = height;
    layout.components = static_cast<int>(color.size());
    for (UINT i = 0; i < width * height; ++i) layout.pixels.insert(layout.pixels.end(), color.begin(), color.end());
    return layout;
}

std::unique_ptr<GpImage> MustDecode(const Bytes& file) {
    std::unique_ptr<GpImage> image;
    EXPECT_EQ(Decode(file, image), Ok);
    return image;
}

void ExpectFlatBgr(const GpImage& image, int blue, int green, int red, int within) {
    ASSERT_EQ(image.format, PixelFormat24bppRGB);
    for (UINT y = 0; y < image.height; ++y) {
        for (UINT x = 0; x < image.width; ++x) {
            auto p = Bgr(image, x, y);
            ASSERT_LE(std::abs(p[0] - blue), within) << x << "," << y;
            ASSERT_LE(std::abs(p[1] - green), within) << x << "," << y;
            ASSERT_LE(std::abs(p[2] - red), within) << x << "," << y;
        }
    }
}

TEST(Jpeg, ColourBecomes24bppRgbInBlueGreenRedOrder) {
    for (bool progressive : {false, true}) {
        JpegLayout layout = Flat(19, 13, {200, 100, 50});
        layout.progressive = progressive;
        auto image = MustDecode(WriteJpeg(layout));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 19u);
        EXPECT_EQ(image->height, 13u);
        ExpectFlatBgr(*image, 50, 100, 200, tolerance);
    }
}

TEST(Jpeg, GreyBecomes8bppIndexedWithAGreyRamp) {
    auto image = MustDecode(WriteJpeg(Flat(8, 5, {77})));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->format, PixelFormat8bppIndexed);
    ASSERT_EQ(image->palette.size(), 256u);
    EXPECT_EQ(image->palette[0], Argb(255, 0, 0, 0));
    EXPECT_EQ(image->palette[77], Argb(255, 77, 77, 77));
    EXPECT_EQ(image->palette[255], Argb(255, 255, 255, 255));
    for (UINT y = 0; y < 5; ++y)
        for (UINT x = 0; x < 8; ++x) EXPECT_LE(std::abs(int(Index(*image, x, y)) - 77), tolerance);
}

TEST(Jpeg, AdobeCmykIsInvertedThenConverted) {
    // Adobe stores 255 - ink. Stored (200, 255, 100, 128): red = 200 * 128 / 255,
    // green = 255 * 128 / 255, blue = 100 * 128 / 255.
    auto image = MustDecode(WriteJpeg(Flat(8, 8, {200, 255, 100, 128})));
    ASSERT_TRUE(image);
    ExpectFlatBgr(*image, 50, 128, 100, 3);
    // No ink at all (stored 255 everywhere) is white.
    auto white = MustDecode(WriteJpeg(Flat(8, 8, {255, 255, 255, 255})));
    ASSERT_TRUE(white);
    ExpectFlatBgr(*white, 255, 255, 255, 3);
}

TEST(Jpeg, TwoToneImageKeepsItsHalves) {
    JpegLayout layout;
    layout.width = 16;
    layout.height = 8;
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 16; ++x) {
            BYTE v = x < 8 ? 250 : 10;
            layout.pixels.insert(layout.pixels.end(), {v, v, v});
        }
    auto image = MustDecode(WriteJpeg(layout));
    ASSERT_TRUE(image);
    EXPECT_LE(std::abs(Bgr(*image, 2, 3)[1] - 250), 4);
    EXPECT_LE(std::abs(Bgr(*image, 13, 3)[1] - 10), 4);
}

TEST(Jpeg, IccProfileFromApp2IsKept) {
    JpegLayout layout = Flat(4, 4, {1, 2, 3});
    layout.icc = SrgbProfile();
    auto image = MustDecode(WriteJpeg(layout));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->iccProfile, layout.icc);
}

// Finds the last scan (its SOS marker up to the end-of-image marker).
Bytes LastScan(const Bytes& file) {
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) last = i;
    return Bytes(file.begin() + static_cast<long>(last), file.end() - 2);
}

// Repeats the last scan of a progressive file `times` more times.
Bytes WithRepeatedScans(const Bytes& file, int times) {
    Bytes scan = LastScan(file);
    Bytes out(file.begin(), file.end() - 2);
    for (int i = 0; i < times; ++i) Append(out, scan);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// The work is the scans times the blocks they visit: 2048 x 2048 grey has
// 65536 blocks, so 2^24 visits allow 256 scans. libjpeg's script for grey
// has 6, so 250 more are the most, and 251 more are refused before any
// decoding. A tiny image may repeat its scans far more often: they cost
// nothing.
TEST(Jpeg, ScansAreBoundedByTheWorkTheyCost) {
    JpegLayout large = Flat(2048, 2048, {9});
    large.progressive = true;
    Bytes file = WriteJpeg(large);
    std::unique_ptr<GpImage> image;
    ClearFailureReason();
    EXPECT_EQ(Decode(WithRepeatedScans(file, 251), image), InvalidParameter);
    EXPECT_FALSE(image);
    EXPECT_EQ(FailureReason(), "JPEG: too many scans (257) for an image of 2048 \u00d7 2048 pixels");
    // A few repeated scans are only a warning: the image still decodes.
    EXPECT_EQ(Decode(WithRepeatedScans(file, 5), image), Ok);

    JpegLayout tiny = Flat(8, 8, {9, 9, 9});
    tiny.progressive = true;
    EXPECT_EQ(Decode(WithRepeatedScans(WriteJpeg(tiny), 1200), image), Ok);
}

}  // namespace
