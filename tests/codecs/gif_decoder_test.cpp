// The GIF decoder: the frame on its screen, transparency, interlacing, frames off the screen.
#include <gtest/gtest.h>

#include "fixtures.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

// Four entries, as the writer wants a power of two. The last is no pure primary, so the test that
// makes it transparent can see that its red, green and blue survive beside an alpha of 0.
const std::vector<std::array<BYTE, 3>> fourColors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};

// A 4 x 3 screen with a 2 x 2 frame at (1, 1) holding indexes 0 1 / 2 3.
GifLayout SmallFrame() {
    GifLayout layout;
    layout.screenWidth = 4;
    layout.screenHeight = 3;
    layout.background = 2;
    layout.left = 1;
    layout.top = 1;
    layout.width = 2;
    layout.height = 2;
    layout.palette = fourColors;
    layout.pixels = {0, 1, 2, 3};
    return layout;
}

std::vector<UINT> Indexes(const GpImage& image) {
    std::vector<UINT> out;
    // Row by row, so pixel (x, y) is element y * width + x: on the 4 x 3 screen the frame's corner
    // (1, 1) is element 5.
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) out.push_back(Index(image, x, y));
    return out;
}

TEST(Gif, FrameIsPlacedOnTheScreenAndTheTransparentEntryHasNoAlpha) {
    GifLayout layout = SmallFrame();
    // The frame's own last pixel also holds 3, so (2, 2), element 10 below, reads the same as the
    // screen around the frame.
    layout.transparent = 3;
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteGif(layout), image), Ok);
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
    GifLayout layout = SmallFrame();
    // With the palette on the frame the screen has none of its own, yet the area around the frame
    // must still be filled with index 2.
    layout.localPalette = true;
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteGif(layout), image), Ok);
    EXPECT_EQ(Indexes(*image), (std::vector<UINT>{2, 2, 2, 2, 2, 0, 1, 2, 2, 2, 3, 2}));
    for (ARGB entry : image->palette) EXPECT_EQ(entry >> 24, 255u);
    EXPECT_EQ(image->paletteFlags & PaletteFlagsHasAlpha, 0u);
}

TEST(Gif, InterlacedRowsLandInDisplayOrder) {
    GifLayout layout;
    layout.screenWidth = layout.width = 3;
    // Stored order is rows 0 and 8, then 4, then 2, 6 and 10, then 1, 3, 5, 7 and 9.
    layout.screenHeight = layout.height = 11;  // rows in all four passes
    layout.palette = fourColors;
    // Filled in display order; the same formula checks the decoded rows.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 3; ++x) layout.pixels.push_back(static_cast<BYTE>((y + x) % 4));
    layout.interlaced = true;
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteGif(layout), image), Ok);
    for (UINT y = 0; y < 11; ++y)
        for (UINT x = 0; x < 3; ++x) EXPECT_EQ(Index(*image, x, y), (y + x) % 4) << x << "," << y;
}

TEST(Gif, FrameOutsideTheScreenIsRefused) {
    GifLayout layout = SmallFrame();
    layout.left = 3;  // 3 + 2 > 4
    std::unique_ptr<GpImage> image;
    // Any failure status will do, as long as no bitmap comes with it.
    EXPECT_NE(Decode(WriteGif(layout), image), Ok);
    EXPECT_FALSE(image);
}

}  // namespace
