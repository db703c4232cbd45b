// Whole runs of QuantizeImage on images whose result is known by hand.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "programs/quantize_image.h"
#include "imaging/create_bitmap.h"
#include "platform/threads/parallel.h"
#include "test_bitmaps.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;

namespace {

using namespace Gdiplus;

TEST(QuantizeImage, OneOpaqueColour) {
    QuantizeOutcome out = QuantizePixels(std::vector<std::uint32_t>(20, 0xFF336699u), 5, 4, 1);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.image.palette, (std::vector<std::uint32_t>{0xFF336699u, 0}));
    EXPECT_EQ(out.image.bytes, std::vector<std::uint8_t>(20, 0));
}

TEST(QuantizeImage, FullyTransparentAtEitherThreshold) {
    struct {
        int threshold;
        std::vector<std::uint32_t> pixels;
    } cases[] = {
        {1, {Argb(0, 255, 255, 255), Argb(1, 10, 20, 30), Argb(0, 0, 0, 0)}},
        {10, {Argb(10, 255, 255, 255), Argb(2, 10, 20, 30), Argb(7, 0, 0, 0)}},
    };
    for (const auto& c : cases) {
        QuantizeOutcome out = QuantizePixels(c.pixels, 3, 1, c.threshold);
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.image.palette, (std::vector<std::uint32_t>{0, 0})) << c.threshold;
        EXPECT_EQ(out.image.bytes, (std::vector<std::uint8_t>{1, 1, 1})) << c.threshold;
    }
}

// Opaque red and an alpha-5 blue: two colours at threshold 1 (the blue
// counted with alpha 10, cut off first on alpha, and written with its own
// alpha 5), one colour and a transparent pixel at 10.
TEST(QuantizeImage, BothAlphaThresholds) {
    const std::vector<std::uint32_t> pixels = {Argb(255, 200, 0, 0), Argb(5, 0, 0, 200)};
    QuantizeOutcome console = QuantizePixels(pixels, 2, 1, kConsoleAlphaThreshold);
    EXPECT_EQ(console.image.palette, (std::vector<std::uint32_t>{Argb(5, 0, 0, 200), Argb(255, 200, 0, 0), 0}));
    EXPECT_EQ(console.image.bytes, (std::vector<std::uint8_t>{1, 0}));
    QuantizeOutcome dialog = QuantizePixels(pixels, 2, 1, kDialogAlphaThreshold);
    EXPECT_EQ(dialog.image.palette, (std::vector<std::uint32_t>{Argb(255, 200, 0, 0), 0}));
    EXPECT_EQ(dialog.image.bytes, (std::vector<std::uint8_t>{0, 1}));
}

// Channel sums of 25,500 square to more than 2^31: the cut and the means
// must still see exactly black and white. Red wins the tie between the
// colour axes; black is the lower part.
TEST(QuantizeImage, HundredWhiteAndHundredBlackStayTwoColours) {
    std::vector<std::uint32_t> pixels(100, 0xFFFFFFFFu);
    pixels.insert(pixels.end(), 100, 0xFF000000u);
    QuantizeOutcome out = QuantizePixels(pixels, 20, 10, 1);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.image.palette, (std::vector<std::uint32_t>{0xFF000000u, 0xFFFFFFFFu, 0}));
    std::vector<std::uint8_t> expected(200, 0);
    std::fill_n(expected.begin(), 100, std::uint8_t{1});
    EXPECT_EQ(out.image.bytes, expected);
}

TEST(QuantizeImage, SixFlatColoursStayThemselves) {
    const std::uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 90; ++x) pixels.push_back(colours[(y / 20) * 3 + x / 30]);
    QuantizeOutcome out = QuantizePixels(pixels, 90, 40, 1);
    EXPECT_TRUE(out.ok);
    ASSERT_EQ(out.image.palette.size(), 7u);
    EXPECT_EQ(out.image.palette.back(), 0u);
    std::vector<std::uint32_t> found(out.image.palette.begin(), out.image.palette.end() - 1);
    std::vector<std::uint32_t> wanted(std::begin(colours), std::end(colours));
    std::sort(found.begin(), found.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(found, wanted);
    for (std::size_t k = 0; k < pixels.size(); ++k)
        ASSERT_EQ(out.image.palette[out.image.bytes[k]], pixels[k]) << "pixel " << k;
}

// The bitmaps add nothing to the core's result: the palette and the bytes
// are those of the same pixels as plain rows.
TEST(QuantizeImage, WritesWhatTheCoreGivesForTheSameRows) {
    std::mt19937 rng(11);
    std::vector<std::uint32_t> pixels(64 * 48);
    for (auto& p : pixels) p = static_cast<std::uint32_t>(rng()) | (rng() % 4 ? 0xFF000000u : 0u);
    for (unsigned threads : {1u, 3u}) {
        const QuantizeOutcome out = QuantizePixels(pixels, 64, 48, 1, threads);
        const IndexedPixels core = QuantizeArgb(pixels, 64, 48, 1, threads);
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.image.palette, core.palette) << threads;
        EXPECT_EQ(out.image.bytes, core.bytes) << threads;
    }
}

// The rows of a bottom-up source are read in address order, last image row
// first, by the histogram and the mapping alike, and land in that order in
// the top-down destination.
TEST(QuantizeImage, BottomUpSourceIsReadInAddressOrder) {
    const std::vector<std::uint32_t> image = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                              0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    const std::vector<std::uint32_t> flipped = {image[3], image[4], image[5], image[0], image[1], image[2]};
    for (unsigned threads : {1u, 2u}) {
        BottomUpBitmap source = MakeBottomUpBitmap(image, 3, 2, Gdiplus::PixelFormat32bppARGB);
        ASSERT_NE(source.handle->NativeImage(), nullptr);
        BitmapOwner destination = CreateBitmap(3, 2, Gdiplus::PixelFormat8bppIndexed);
        ASSERT_TRUE(QuantizeImage(*source.handle, *destination, 1, threads));
        const IndexedImage out = ReadIndexed(*destination);
        for (std::size_t k = 0; k < flipped.size(); ++k)
            EXPECT_EQ(out.palette[out.bytes[k]], flipped[k]) << "pixel " << k << ", threads " << threads;
    }
}

// 9,000,000 pixels: the channel sums are 2,295,000,000, above 2^31.
TEST(QuantizeImage, WhitePageOf3000By3000StaysWhite) {
    const int side = 3000;
    QuantizeOutcome out = QuantizePixels(std::vector<std::uint32_t>(side * side, 0xFFFFFFFFu), side, side, 1);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.image.palette, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0}));
    EXPECT_EQ(std::count(out.image.bytes.begin(), out.image.bytes.end(), 0), side * side);
}

TEST(QuantizeImage, ManyColoursFillThe256EntryPalette) {
    std::vector<std::uint32_t> pixels;
    for (int k = 0; k < 64 * 64; ++k) pixels.push_back(Argb(255, (k * 7) & 255, (k / 3) & 255, (k * 13) & 255));
    pixels[5] = Argb(0, 1, 2, 3);
    QuantizeOutcome out = QuantizePixels(pixels, 64, 64, 1);
    EXPECT_TRUE(out.ok);
    ASSERT_EQ(out.image.palette.size(), 256u);
    EXPECT_EQ(out.image.palette.back(), 0u);
    EXPECT_EQ(out.image.bytes[5], 255);
    EXPECT_LT(*std::max_element(out.image.bytes.begin() + 6, out.image.bytes.end()), 255);
}

// A source that cannot be read lists nothing: every pixel is transparent.
TEST(QuantizeImage, LockedSourceGivesAllTransparent) {
    BitmapOwner source = MakeArgbBitmap(std::vector<std::uint32_t>(6, 0xFF123456u), 3, 2);
    BitmapData held{};
    Rect all{0, 0, 3, 2};
    ASSERT_EQ(source->LockBits(all, ImageLockModeRead, PixelFormat32bppARGB, &held), Ok);
    BitmapOwner destination = CreateBitmap(3, 2, PixelFormat8bppIndexed);
    EXPECT_TRUE(QuantizeImage(*source, *destination, 1, pigmo::AllowedCpus()));
    EXPECT_EQ(source->UnlockBits(&held), Ok);
    IndexedImage written = ReadIndexed(*destination);
    EXPECT_EQ(written.palette, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(written.bytes, std::vector<std::uint8_t>(6, 1));
}

TEST(QuantizeImage, DestinationThatCannotBeLockedFails) {
    BitmapOwner source = MakeArgbBitmap(std::vector<std::uint32_t>(4, 0xFF123456u), 2, 2);
    BitmapOwner busy = CreateBitmap(2, 2, PixelFormat8bppIndexed);
    BitmapData held{};
    Rect all{0, 0, 2, 2};
    ASSERT_EQ(busy->LockBits(all, ImageLockModeWrite, PixelFormat8bppIndexed, &held), Ok);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(QuantizeImage(*source, *busy, 1, pigmo::AllowedCpus()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot read image\n");
    EXPECT_EQ(busy->UnlockBits(&held), Ok);
}

TEST(QuantizeImage, FailureLatchedBeforeTheCallFails) {
    BitmapOwner source = MakeArgbBitmap(std::vector<std::uint32_t>(4, 0xFF123456u), 2, 2);
    BitmapOwner destination = CreateBitmap(2, 2, PixelFormat8bppIndexed);
    (void)destination->Latch(OutOfMemory);  // as an earlier failed call leaves it
    EXPECT_FALSE(QuantizeImage(*source, *destination, 1, pigmo::AllowedCpus()));
    IndexedImage written = ReadIndexed(*destination);
    EXPECT_EQ(written.palette, (std::vector<std::uint32_t>{0xFF123456u, 0}));
    EXPECT_EQ(written.bytes, std::vector<std::uint8_t>(4, 0));
}

// Size 0: every stage runs on empty data, and the empty destination cannot
// be locked.
TEST(QuantizeImage, EmptySourceRunsEveryStageAndFailsAtTheWrite) {
    BitmapHandle source(nullptr, InvalidParameter);
    BitmapOwner destination = CreateBitmap(0, 0, PixelFormat8bppIndexed);
    ASSERT_TRUE(destination);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(QuantizeImage(source, *destination, 1, pigmo::AllowedCpus()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot read image\n");
}

TEST(QuantizeImage, SameSourceTwiceGivesTheSameResult) {
    std::vector<std::uint32_t> pixels;
    for (int k = 0; k < 33 * 17; ++k) pixels.push_back(Argb((k * 29) & 255, (k * 7) & 255, k & 255, (k * 3) & 255));
    QuantizeOutcome first = QuantizePixels(pixels, 33, 17, 1);
    QuantizeOutcome second = QuantizePixels(pixels, 33, 17, 1);
    EXPECT_EQ(first.image.palette, second.image.palette);
    EXPECT_EQ(first.image.bytes, second.image.bytes);
}

}  // namespace
