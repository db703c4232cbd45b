// The real quantizer against the plain reference, bit for bit: every palette
// entry and every index byte, at one thread, two and several.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/quantize_image.h"
#include "reference_quantizer.h"
#include "test_bitmaps.h"

namespace {

using reference::Arithmetic;

struct ImageCase {
    std::string name;
    int width;
    int height;
    int alphaThreshold;
    std::vector<std::uint32_t> pixels;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint32_t> RandomPixels(std::mt19937& rng, int count, int distinct, bool randomAlpha) {
    std::uniform_int_distribution<std::uint32_t> any(0, 0xFFFFFFFFu);
    std::vector<std::uint32_t> pool(static_cast<std::size_t>(distinct));
    for (auto& c : pool) c = randomAlpha ? any(rng) : (any(rng) | 0xFF000000u);
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(count));
    for (auto& p : pixels) p = pool[static_cast<std::size_t>(pick(rng))];
    return pixels;
}

// Smooth gradients over the frame with a little noise: many distinct colours
// that cluster the way a photograph's do. Alpha optional, as a soft vignette.
std::vector<std::uint32_t> PhotoLike(std::mt19937& rng, int width, int height, bool withAlpha, double grain = 6.0) {
    std::normal_distribution<double> noise(0.0, grain);
    std::vector<std::uint32_t> pixels;
    auto clamp = [](double v) { return static_cast<int>(std::lround(v < 0 ? 0 : v > 255 ? 255 : v)); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            int r = clamp(40 + 180 * u + 30 * std::sin(6 * v) + noise(rng));
            int g = clamp(90 + 120 * v * (1 - u) + 20 * std::cos(9 * u) + noise(rng));
            int b = clamp(200 - 150 * u * v + noise(rng));
            int a = 255;
            if (withAlpha) {
                double d = std::hypot(u - 0.5, v - 0.5);
                a = clamp(d < 0.3 ? 255 : 255 - (d - 0.3) * 700 + noise(rng));
            }
            pixels.push_back(Argb(a, r, g, b));
        }
    return pixels;
}

// A dark soft shadow whose alpha falls off through every value from 255 to
// 0, under an opaque shape with anti-aliased edges: translucent colours
// that repeat, as icons and cut-outs have them.
std::vector<std::uint32_t> ShadowedShape(int width, int height) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = x - width * 0.45, v = y - height * 0.45;
            const double inside = width * 0.3 - std::hypot(u, v);  // > 0 inside the shape
            const double shadow = width * 0.38 - std::hypot(u - 4, v - 5);
            if (inside >= 1) {
                pixels.push_back(Argb(255, 200 - y % 50, 60 + x % 40, 90));
            } else if (inside > -1) {
                const int a = static_cast<int>(std::lround((inside + 1) * 127.5));
                pixels.push_back(Argb(a, 200 - y % 50, 60 + x % 40, 90));
            } else {
                const int a = shadow <= 0 ? 0 : static_cast<int>(std::min(255.0, shadow * 255.0 / (width * 0.2)));
                pixels.push_back(Argb(a, 10, 12, 20));
            }
        }
    return pixels;
}

std::vector<ImageCase> ComparisonCases() {
    std::mt19937 rng(20240611);
    std::vector<ImageCase> cases;
    struct Shape {
        int width, height, distinct;
        bool randomAlpha;
    };
    const Shape shapes[] = {
        {1, 1, 1, false},    {1, 1, 1, true},     {3, 1, 2, true},     {7, 5, 35, false},
        {17, 9, 4, true},    {31, 33, 1000, true}, {64, 64, 5000, false}, {101, 77, 12, true},
        {129, 65, 100000, true}, {200, 3, 600, false},
    };
    for (int threshold : {kConsoleAlphaThreshold, kDialogAlphaThreshold})
        for (const Shape& s : shapes)
            cases.push_back({std::to_string(s.width) + "x" + std::to_string(s.height) + "_d" +
                                 std::to_string(s.distinct) + (s.randomAlpha ? "_alpha" : "_opaque") + "_t" +
                                 std::to_string(threshold),
                             s.width, s.height, threshold,
                             RandomPixels(rng, s.width * s.height, s.distinct, s.randomAlpha)});
    // Every alpha value once, in colours that repeat: the mended ranges and
    // both sides of each threshold.
    std::vector<std::uint32_t> alphas;
    for (int a = 0; a < 256; ++a) alphas.push_back(Argb(a, (a * 37) % 256, (a * 11) % 256, 255 - a));
    for (int threshold : {kConsoleAlphaThreshold, kDialogAlphaThreshold})
        cases.push_back({"every_alpha_t" + std::to_string(threshold), 16, 16, threshold, alphas});
    for (int threshold : {kConsoleAlphaThreshold, kDialogAlphaThreshold})
        cases.push_back({"shadowed_shape_t" + std::to_string(threshold), 120, 90, threshold, ShadowedShape(120, 90)});
    cases.push_back({"photo_opaque", 256, 256, kConsoleAlphaThreshold, PhotoLike(rng, 256, 256, false)});
    cases.push_back({"photo_alpha_t1", 256, 256, kConsoleAlphaThreshold, PhotoLike(rng, 256, 256, true)});
    cases.push_back({"photo_alpha_t10", 255, 257, kDialogAlphaThreshold, PhotoLike(rng, 255, 257, true)});
    // Coarse grain over a larger frame: some hundred thousand distinct colours.
    cases.push_back({"photo_grainy_640x480", 640, 480, kConsoleAlphaThreshold, PhotoLike(rng, 640, 480, false, 25.0)});
    return cases;
}

class RealAgainstReference : public ::testing::TestWithParam<ImageCase> {};

TEST_P(RealAgainstReference, SamePaletteAndIndices) {
    const ImageCase& c = GetParam();
    reference::RefResult expected = reference::Quantize(c.pixels, c.width, c.height, c.alphaThreshold);
    // The photo-like images must exercise the full budget of 255 boxes.
    if (c.name.rfind("photo", 0) == 0) {
        EXPECT_EQ(expected.palette.size(), 256u);
    }
    for (unsigned threads : {1u, 2u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        QuantizeOutcome real = QuantizePixels(c.pixels, c.width, c.height, c.alphaThreshold, threads);
        ASSERT_TRUE(real.ok);
        ASSERT_EQ(real.image.palette.size(), expected.palette.size());
        for (std::size_t i = 0; i < expected.palette.size(); ++i)
            ASSERT_EQ(real.image.palette[i], expected.palette[i]) << "palette entry " << i;
        ASSERT_EQ(real.image.bytes.size(), expected.bytes.size());
        for (std::size_t k = 0; k < expected.bytes.size(); ++k)
            ASSERT_EQ(real.image.bytes[k], expected.bytes[k]) << "pixel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, RealAgainstReference, ::testing::ValuesIn(ComparisonCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
