#include <gtest/gtest.h>

#include "fixtures.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

const std::vector<std::array<BYTE, 3>> fourColors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};

// A 4 x 3 screen with a 2 x 2 frame at (1, 1) holding indexes 0 1 / 2 3.
GifSpec SmallFrame() {
    GifSpec spec;
    spec.screenWidth = 4;
    spec.screenHeight = 3;
    spec.background = 2;
    spec.left = 1;
    spec.top = 1;
    spec.width = 2;
    spec.height = 2;
    spec.palette = fourColors;
    spec.pixels = {0, 1, 2, 3};
    return spec;
}

std::vector<UINT> Indexes(const GpImage& image) {
    std::vector<UINT> out;
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) out.push_back(Index(image, x, y));
    return out;
}

TEST(Gif, FrameIsPlacedOnTheScreenAndTheTransparentEntryHasNoAlpha) {
    GifSpec spec = SmallFrame();
    spec.transparent = 3;
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteGif(spec), image), Ok);
    ASSERT_EQ(image->format, PixelFormat8bppIndexed);
    ASSERT_EQ(image->width, 4u);
    ASSERT_EQ(image->height, 3u);
    // Outside the frame the screen is transparent.
    EXPECT_EQ(Indexes(*image), (std::vector<UINT>{3, 3, 3, 3, 3, 0, 1, 3, 3, 2, 3, 3}));
    ASSERT_EQ(image->palette.size(), 4u);
    EXPECT_EQ(image->palette[0], Argb(255, 255, 0, 0));
    EXPECT_EQ(image->palette[2], Argb(255, 0, 0, 255));
    EXPECT_EQ(image->palette[3], Argb(0, 9, 8, 7));
    EXPECT_EQ(image->paletteFlags & PaletteFlagsHasAlpha, PaletteFlagsHasAlpha);
}

TEST(Gif, WithoutTransparencyTheScreenTakesTheBackgroundIndex) {
    GifSpec spec = SmallFrame();
    spec.localPalette = true;
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteGif(spec), image), Ok);
    EXPECT_EQ(Indexes(*image), (std::vector<UINT>{2, 2, 2, 2, 2, 0, 1, 2, 2, 2, 3, 2}));
    for (ARGB entry : image->palette) EXPECT_EQ(entry >> 24, 255u);
    EXPECT_EQ(image->paletteFlags & PaletteFlagsHasAlpha, 0u);
}

TEST(Gif, InterlacedRowsLandInDisplayOrder) {
    GifSpec spec;
    spec.screenWidth = spec.width = 3;
    spec.screenHeight = spec.height = 11;  // rows in all four passes
    spec.palette = fourColors;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 3; ++x) spec.pixels.push_back(static_cast<BYTE>((y + x) % 4));
    spec.interlaced = true;
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteGif(spec), image), Ok);
    for (UINT y = 0; y < 11; ++y)
        for (UINT x = 0; x < 3; ++x) EXPECT_EQ(Index(*image, x, y), (y + x) % 4) << x << "," << y;
}

TEST(Gif, FrameOutsideTheScreenIsRefused) {
    GifSpec spec = SmallFrame();
    spec.left = 3;  // 3 + 2 > 4
    std::unique_ptr<GpImage> image;
    EXPECT_NE(Decode(WriteGif(spec), image), Ok);
    EXPECT_FALSE(image);
}

}  // namespace
