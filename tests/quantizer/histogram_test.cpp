// The first stage: adjusted alpha, cell coordinates, the six tables and the
// per-pixel lists, and the sources it must leave untouched.
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/create_bitmap.h"
#include "quantizer/color_data.h"
#include "quantizer/histogram.h"
#include "test_bitmaps.h"

namespace {

using namespace Gdiplus;

struct AlphaCase {
    int alpha;
    bool counted;  // at alphaThreshold 1
    int recorded;  // alpha in the packed pixel and the tables
    int coordinate;
};

// Worked by hand: A' = min(A + A mod 70, 255) for a counted A other than 255.
const AlphaCase kAlphaCases[] = {
    {0, false, 0, 1},      {1, false, 1, 1},      {2, true, 4, 1},       {70, true, 70, 9},
    {140, true, 140, 18},  {197, true, 254, 32},  {198, true, 255, 32},  {209, true, 255, 32},
    {210, true, 210, 27},  {232, true, 254, 32},  {233, true, 255, 32},  {250, true, 255, 32},
    {254, true, 255, 32},  {255, true, 255, 32},
};

TEST(AdjustedAlpha, SaturatesInsteadOfWrapping) {
    for (const AlphaCase& c : kAlphaCases) {
        if (!c.counted) continue;
        EXPECT_EQ(AdjustedAlpha(static_cast<std::uint8_t>(c.alpha)), c.recorded) << "alpha " << c.alpha;
    }
    EXPECT_EQ(AdjustedAlpha(100), 130);
}

// One pixel per alpha of the table, each in a red cell of its own, so every
// table entry can be read back for that pixel alone.
TEST(BuildHistogram, AlphaTableReachesListsAndTables) {
    std::vector<std::uint32_t> pixels;
    for (std::size_t k = 0; k < std::size(kAlphaCases); ++k)
        pixels.push_back(Argb(kAlphaCases[k].alpha, static_cast<int>(8 * k), 40, 200));
    const int width = static_cast<int>(pixels.size());
    BitmapOwner source = MakeArgbBitmap(pixels, width, 1);
    ColorData data(width, 1);
    BuildHistogram(data, *source, 1);
    ASSERT_EQ(data.filledPixels, width);

    std::int32_t counted = 0;
    for (std::size_t k = 0; k < std::size(kAlphaCases); ++k) {
        const AlphaCase& c = kAlphaCases[k];
        const int red = static_cast<int>(8 * k);
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(data.pixels[k], Argb(c.recorded, red, 40, 200));
        const std::uint32_t cell = (std::uint32_t(c.coordinate) << 24) | (std::uint32_t(red / 8 + 1) << 16) |
                                   (6u << 8) | 26u;
        EXPECT_EQ(data.cells[k], cell);
        const int i = CellIndex(c.coordinate, red / 8 + 1, 6, 26);
        EXPECT_EQ(data.cellCount[i], c.counted ? 1 : 0);
        EXPECT_EQ(data.sumAlpha[i], c.counted ? c.recorded : 0);
        EXPECT_EQ(data.sumRed[i], c.counted ? red : 0);
        EXPECT_EQ(data.sumGreen[i], c.counted ? 40 : 0);
        EXPECT_EQ(data.sumBlue[i], c.counted ? 200 : 0);
        const float squares = static_cast<float>(red * red + 1600 + c.recorded * c.recorded + 40000);
        EXPECT_EQ(data.sumSquares[i], c.counted ? squares : 0.0f);
        counted += c.counted;
    }
    std::int64_t total = 0;
    for (std::int32_t n : data.cellCount) total += n;
    EXPECT_EQ(total, counted);
}

TEST(BuildHistogram, DialogThresholdListsButDoesNotCountAlphaUpToTen) {
    const std::vector<std::uint32_t> pixels = {Argb(2, 9, 9, 9), Argb(10, 9, 9, 9), Argb(11, 9, 9, 9)};
    BitmapOwner source = MakeArgbBitmap(pixels, 3, 1);
    ColorData data(3, 1);
    BuildHistogram(data, *source, 10);
    EXPECT_EQ(data.pixels[0], Argb(2, 9, 9, 9));
    EXPECT_EQ(data.pixels[1], Argb(10, 9, 9, 9));
    EXPECT_EQ(data.pixels[2], Argb(22, 9, 9, 9));  // 11 + 11
    EXPECT_EQ(data.cells[1] >> 24, 2u);              // own alpha 10 -> coordinate 2
    EXPECT_EQ(data.cellCount[CellIndex(1, 2, 2, 2)], 0);
    EXPECT_EQ(data.cellCount[CellIndex(2, 2, 2, 2)], 0);
    EXPECT_EQ(data.cellCount[CellIndex(3, 2, 2, 2)], 1);
}

TEST(BuildHistogram, OpaqueWhiteAndBlackCells) {
    BitmapOwner source = MakeArgbBitmap({0xFFFFFFFFu, 0xFF000000u}, 2, 1);
    ColorData data(2, 1);
    BuildHistogram(data, *source, 1);
    EXPECT_EQ(data.cells[0], 0x20202020u);
    EXPECT_EQ(data.cells[1], 0x20010101u);
    EXPECT_EQ(data.cellCount[33 * 33 * 33 * 33 - 1], 1);
    EXPECT_EQ(data.sumSquares[33 * 33 * 33 * 33 - 1], 4.0f * 255 * 255);
    EXPECT_EQ(data.cellCount[37091], 1);
    EXPECT_EQ(data.sumSquares[37091], 65025.0f);
    EXPECT_EQ(data.sumAlpha[37091], 255);
    EXPECT_EQ(data.sumRed[37091], 0);
}

TEST(BuildHistogram, BottomUpSourceListsLastRowFirst) {
    const int width = 3, height = 2;
    const std::vector<std::uint32_t> image = {Argb(255, 1, 2, 3),    Argb(255, 4, 5, 6),    Argb(255, 7, 8, 9),
                                              Argb(255, 10, 11, 12), Argb(255, 13, 14, 15), Argb(255, 16, 17, 18)};
    BottomUpBitmap source = MakeBottomUpBitmap(image, width, height, PixelFormat32bppARGB);
    ASSERT_NE(source.handle->NativeImage(), nullptr);
    ColorData data(width, height);
    BuildHistogram(data, *source.handle, 1);
    ASSERT_EQ(data.filledPixels, 6);
    const std::vector<std::uint32_t> expected = {image[3], image[4], image[5], image[0], image[1], image[2]};
    EXPECT_EQ(std::vector<std::uint32_t>(data.pixels.begin(), data.pixels.end()), expected);
}

// Sources the stage cannot read leave every table and list zero.
TEST(BuildHistogram, UnreadableSourcesLeaveEverythingZero) {
    BitmapOwner indexed = CreateBitmap(4, 4, PixelFormat8bppIndexed);
    BitmapOwner locked = MakeArgbBitmap(std::vector<std::uint32_t>(16, 0xFF808080u), 4, 4);
    BitmapData held{};
    Rect all{0, 0, 4, 4};
    ASSERT_EQ(locked->LockBits(all, ImageLockModeRead, PixelFormat32bppARGB, &held), Ok);
    BitmapHandle empty(nullptr, InvalidParameter);

    for (BitmapHandle* source : {indexed.get(), locked.get(), &empty}) {
        ColorData data(4, 4);
        BuildHistogram(data, *source, 1);
        EXPECT_EQ(data.filledPixels, 0);
        for (std::uint32_t p : data.pixels) ASSERT_EQ(p, 0u);
        for (std::int32_t n : data.cellCount) ASSERT_EQ(n, 0);
    }
    locked->UnlockBits(&held);
}

TEST(ColorData, SizesAndRefusals) {
    ColorData data(5, 3);
    EXPECT_EQ(data.pixelCount, 15);
    EXPECT_EQ(data.pixels.size(), 15u);
    EXPECT_EQ(data.cells.size(), 15u);
    EXPECT_EQ(data.cellCount.size(), 1185921u);
    EXPECT_EQ(data.sumSquares.size(), 1185921u);
    ColorData none(0, 7);
    EXPECT_EQ(none.pixelCount, 0);
    EXPECT_TRUE(none.pixels.empty());
    // 2^30 pixels, and 2^32 pixels whose 32-bit product would be 0.
    EXPECT_THROW(ColorData(1u << 15, 1u << 15), std::bad_alloc);
    EXPECT_THROW(ColorData(1u << 16, 1u << 16), std::bad_alloc);
    EXPECT_THROW(ColorData(0xFFFFFFFFu, 0xFFFFFFFFu), std::bad_alloc);
}

}  // namespace
