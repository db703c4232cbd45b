// The exact arithmetic against the older 32-bit wrapping arithmetic, both in
// the reference: identical wherever nothing leaves the signed 32-bit range
// and no counted alpha lies in 198-209 or 233-254; apart where sums grow.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "reference_quantizer.h"
#include "test_pixels.h"

namespace {

using reference::Arithmetic;

bool MendedAlpha(int a) { return (a >= 198 && a <= 209) || (a >= 233 && a <= 254); }

std::vector<std::uint32_t> ColourChannels(std::vector<std::uint32_t> palette) {
    for (auto& c : palette) c &= 0x00FFFFFFu;
    return palette;
}

// The palette's alpha differs by design where pixels are translucent (own
// alpha, rounded, against the adjusted alpha, truncated); everything else
// must agree, and on an image with no translucent pixel the palette too.
void ExpectSameResult(const reference::RefResult& exact, const reference::RefResult& wrapped, bool translucent) {
    EXPECT_EQ(exact.colorCount, wrapped.colorCount);
    EXPECT_EQ(exact.boxColors, wrapped.boxColors);
    if (translucent)
        EXPECT_EQ(ColourChannels(exact.palette), ColourChannels(wrapped.palette));
    else
        EXPECT_EQ(exact.palette, wrapped.palette);
    EXPECT_EQ(exact.bytes, wrapped.bytes);
}

// At most 90 pixels: a channel sum stays below 255 x 90 = 22,950, and four
// squares of such sums stay below 2^31.
TEST(ArithmeticModes, AgreeWhileEverythingFitsIn32Bits) {
    std::mt19937 rng(31337);
    std::uniform_int_distribution<int> size(1, 9), channel(0, 255), small(0, 3);
    for (int n = 0; n < 40; ++n) {
        const int width = size(rng), height = size(rng);
        const int threshold = n % 2 ? 10 : 1;
        // Every fourth image is opaque apart from transparent pixels.
        const bool translucent = n % 4 != 3;
        std::vector<std::uint32_t> pixels;
        for (int k = 0; k < width * height; ++k) {
            int a;
            do a = small(rng) == 0 ? 255 : channel(rng);
            while (MendedAlpha(a));
            if (!translucent && a > threshold) a = 255;
            pixels.push_back(Argb(a, channel(rng), channel(rng), channel(rng)));
        }
        SCOPED_TRACE(n);
        ExpectSameResult(reference::Quantize(pixels, width, height, threshold, Arithmetic::Exact),
                         reference::Quantize(pixels, width, height, threshold, Arithmetic::Wrapping32), translucent);
    }
}

TEST(ArithmeticModes, MendedAlphasDifferOnlyThere) {
    for (int a = 2; a < 255; ++a) {
        const bool same = reference::AdjustAlpha(static_cast<std::uint8_t>(a), Arithmetic::Exact) ==
                          reference::AdjustAlpha(static_cast<std::uint8_t>(a), Arithmetic::Wrapping32);
        EXPECT_EQ(same, !MendedAlpha(a)) << a;
    }
    EXPECT_EQ(reference::AdjustAlpha(250, Arithmetic::Wrapping32), 34);
    EXPECT_EQ(reference::AdjustAlpha(198, Arithmetic::Wrapping32), 0);
}

// The wrapping arithmetic turns 100 white and 100 black pixels into one grey;
// the exact arithmetic keeps both colours.
TEST(ArithmeticModes, WrappingBlendsWhiteAndBlack) {
    std::vector<std::uint32_t> pixels(100, 0xFFFFFFFFu);
    pixels.insert(pixels.end(), 100, 0xFF000000u);
    EXPECT_EQ(reference::Quantize(pixels, 200, 1, 1, Arithmetic::Wrapping32).palette,
              (std::vector<std::uint32_t>{0xFF7F7F7Fu, 0}));
    EXPECT_EQ(reference::Quantize(pixels, 200, 1, 1, Arithmetic::Exact).palette,
              (std::vector<std::uint32_t>{0xFF000000u, 0xFFFFFFFFu, 0}));
}

}  // namespace
