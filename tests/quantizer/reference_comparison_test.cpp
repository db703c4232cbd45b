// The real quantizer against the plain reference, bit for bit: every palette
// entry and every index byte, at one thread, two and several.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/alpha_thresholds.h"
#include "programs/environment_settings.h"
#include "reference_quantizer.h"
#include "test_pixels.h"

namespace {

using reference::Arithmetic;

using Pixels = std::vector<std::uint32_t>;

// A case is listed when the tests register, but its pixels are drawn only
// in the process that runs a comparison: every case takes its pixels from
// one generator, in the order of the list.
struct ImageCase {
    std::string name;
    int width;
    int height;
    int alphaThreshold;
    std::size_t index;
    std::function<Pixels(std::mt19937&)> draw;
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
    std::vector<ImageCase> cases;
    auto add = [&](std::string name, int width, int height, int threshold, std::function<Pixels(std::mt19937&)> draw) {
        cases.push_back({std::move(name), width, height, threshold, cases.size(), std::move(draw)});
    };
    struct Shape {
        int width, height, distinct;
        bool randomAlpha;
    };
    const Shape shapes[] = {
        {1, 1, 1, false},    {1, 1, 1, true},     {3, 1, 2, true},     {7, 5, 35, false},
        {17, 9, 4, true},    {31, 33, 1000, true}, {64, 64, 5000, false}, {101, 77, 12, true},
        {129, 65, 100000, true}, {200, 3, 600, false},
        // Icons and sprites of 1 to 64 pixels, where every cell is its own
        // box; small pictures on either side of the 16,384 cells a short
        // list of occupied cells holds, the one past it (some 20,000 cells)
        // leaving the list only after thousands of pixels; and a large
        // picture of few colours, its pixels mapped on several threads.
        {2, 1, 2, true},     {4, 4, 16, true},    {8, 8, 64, true},    {1, 64, 64, false},
        {5, 5, 3, false},    {48, 48, 1500, true}, {110, 110, 12100, false}, {180, 180, 32400, true},
        {1024, 300, 50, true},
    };
    for (int threshold : {kConsoleAlphaThreshold, kDialogAlphaThreshold})
        for (const Shape& s : shapes)
            add(std::to_string(s.width) + "x" + std::to_string(s.height) + "_d" + std::to_string(s.distinct) +
                    (s.randomAlpha ? "_alpha" : "_opaque") + "_t" + std::to_string(threshold),
                s.width, s.height, threshold,
                [s](std::mt19937& rng) { return RandomPixels(rng, s.width * s.height, s.distinct, s.randomAlpha); });
    // One colour, opaque and translucent; two colours at opposite corners of
    // the cube, the dark one just above each threshold.
    for (std::uint32_t color : {Argb(255, 90, 160, 30), Argb(120, 90, 160, 30)})
        add("single_colour_" + std::to_string(color >> 24), 6, 7, kConsoleAlphaThreshold,
            [color](std::mt19937&) { return Pixels(42, color); });
    for (int threshold : {kConsoleAlphaThreshold, kDialogAlphaThreshold})
        add("opposite_corners_t" + std::to_string(threshold), 4, 4, threshold, [threshold](std::mt19937&) {
            Pixels pixels;
            for (int k = 0; k < 16; ++k)
                pixels.push_back((k + k / 4) % 2 ? Argb(255, 255, 255, 255) : Argb(threshold + 1, 0, 0, 0));
            return pixels;
        });
    // Every alpha value once, in colours that repeat: the mended ranges and
    // both sides of each threshold.
    std::vector<std::uint32_t> alphas;
    for (int a = 0; a < 256; ++a) alphas.push_back(Argb(a, (a * 37) % 256, (a * 11) % 256, 255 - a));
    for (int threshold : {kConsoleAlphaThreshold, kDialogAlphaThreshold})
        add("every_alpha_t" + std::to_string(threshold), 16, 16, threshold, [alphas](std::mt19937&) { return alphas; });
    for (int threshold : {kConsoleAlphaThreshold, kDialogAlphaThreshold})
        add("shadowed_shape_t" + std::to_string(threshold), 120, 90, threshold,
            [](std::mt19937&) { return ShadowedShape(120, 90); });
    add("photo_opaque", 256, 256, kConsoleAlphaThreshold,
        [](std::mt19937& rng) { return PhotoLike(rng, 256, 256, false); });
    add("photo_alpha_t1", 256, 256, kConsoleAlphaThreshold,
        [](std::mt19937& rng) { return PhotoLike(rng, 256, 256, true); });
    add("photo_alpha_t10", 255, 257, kDialogAlphaThreshold,
        [](std::mt19937& rng) { return PhotoLike(rng, 255, 257, true); });
    // Coarse grain over a larger frame: some hundred thousand distinct colours.
    add("photo_grainy_640x480", 640, 480, kConsoleAlphaThreshold,
        [](std::mt19937& rng) { return PhotoLike(rng, 640, 480, false, 25.0); });
    // The same frame with holes of alpha 0 to 10 that the dialog does not
    // count: counted into the opaque plane alone, runs of one cell broken
    // by pixels that add to no cell.
    add("photo_holes_640x480_t10", 640, 480, kDialogAlphaThreshold, [](std::mt19937& rng) {
        std::vector<std::uint32_t> pixels = PhotoLike(rng, 640, 480, false, 25.0);
        for (std::size_t k = 0; k < pixels.size(); k += 7) pixels[k] = (pixels[k] & 0xFFFFFFu) | (k % 11) << 24;
        return pixels;
    });
    // Past a megapixel, with its opaque colours in a few thousand cells, the
    // opaque colours are remembered in a table shared by the threads, the
    // translucent ones of the vignette (and those whose adjusted alpha is 248
    // to 254) in each thread's cache.
    add("photo_vignette_1280x820", 1280, 820, kConsoleAlphaThreshold,
        [](std::mt19937& rng) { return PhotoLike(rng, 1280, 820, true, 9.0); });
    // The same at the dialog's threshold, its alpha fading through 10, in
    // rows of a block of 1,024 pixels and a few more: translucent pixels
    // mapped a block at a time beside the table, to the last short block.
    add("photo_vignette_1031x1019_t10", 1031, 1019, kDialogAlphaThreshold,
        [](std::mt19937& rng) { return PhotoLike(rng, 1031, 1019, true, 9.0); });
    return cases;
}

// The pixels of every case, drawn once per process, on first use.
const std::vector<Pixels>& ComparisonPixels() {
    static const std::vector<Pixels> pixels = [] {
        std::mt19937 rng(20240611);
        std::vector<Pixels> all;
        for (const ImageCase& c : ComparisonCases()) all.push_back(c.draw(rng));
        return all;
    }();
    return pixels;
}

class RealAgainstReference : public ::testing::TestWithParam<ImageCase> {};

TEST_P(RealAgainstReference, SamePaletteAndIndices) {
    const ImageCase& c = GetParam();
    const Pixels& pixels = ComparisonPixels()[c.index];
    reference::RefResult expected = reference::Quantize(pixels, c.width, c.height, c.alphaThreshold);
    // The photo-like images must exercise the full budget of 255 boxes.
    if (c.name.rfind("photo", 0) == 0) {
        EXPECT_EQ(expected.palette.size(), 256u);
    }
    // One thread, two, an odd count, and what the program itself would use
    // here (PIGMO_THREADS, else every CPU it may run on).
    for (unsigned threads : {1u, 2u, 3u, 7u, ReadEnvironmentSettings(c.alphaThreshold).threads}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const IndexedPixels real = QuantizeArgb(pixels, c.width, c.height, c.alphaThreshold, threads);
        ASSERT_EQ(real.palette.size(), expected.palette.size());
        for (std::size_t i = 0; i < expected.palette.size(); ++i)
            ASSERT_EQ(real.palette[i], expected.palette[i]) << "palette entry " << i;
        ASSERT_EQ(real.bytes.size(), expected.bytes.size());
        for (std::size_t k = 0; k < expected.bytes.size(); ++k)
            ASSERT_EQ(real.bytes[k], expected.bytes[k]) << "pixel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, RealAgainstReference, ::testing::ValuesIn(ComparisonCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
