// The quantizer's entry under the settings' limits: an image over them comes
// back with a status of its own, before a pixel is read; one at them is
// quantized.
#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/cell_histogram.h"
#include "quantizer/histogram.h"
#include "quantizer/quantize_rows.h"
#include "test_pixels.h"

using pigmo::quantizer::BuildHistogram;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::PixelRows;
using pigmo::quantizer::PlanesFor;
using pigmo::quantizer::QuantizeCountedRows;
using pigmo::quantizer::QuantizeOutcome;
using pigmo::quantizer::QuantizeRows;
using pigmo::quantizer::QuantizerSettings;
using pigmo::quantizer::QuantizeStatus;

namespace {

QuantizerSettings Limits(std::uint32_t maxSide, std::uint64_t maxPixels) {
    QuantizerSettings settings;
    if (maxSide) settings.maxSide = maxSide;
    if (maxPixels) settings.maxPixels = maxPixels;
    return settings;
}

TEST(QuantizeRowsLimits, OverTheLimitsIsAStatusAndNothingIsRead) {
    struct Case {
        int width, height;
        std::uint32_t maxSide;    // 0: the built-in 65535
        std::uint64_t maxPixels;  // 0: the built-in 2^30 - 1
    };
    const Case cases[] = {
        {65536, 1, 0, 0},      // one column past the built-in side
        {1, 65536, 0, 0},      // one row past it
        {40000, 30000, 0, 0},  // 1.2e9 pixels, past 2^30 - 1
        {32768, 32768, 0, 0},  // 2^30 exactly: one past the most
        {101, 1, 100, 0},      // past the caller's side
        {1, 101, 100, 0},
        {50, 21, 0, 1000},     // 1050 pixels, past the caller's 1000
    };
    for (const Case& c : cases) {
        // Rows whose pixels cannot be had: reading any would make a
        // transparent image, not the refusal.
        const QuantizeOutcome outcome = QuantizeRows(UnreadableRows(c.width, c.height), Limits(c.maxSide, c.maxPixels));
        EXPECT_EQ(outcome.status, QuantizeStatus::OverLimits) << c.width << " x " << c.height;
        EXPECT_FALSE(outcome.image.has_value()) << c.width << " x " << c.height;
    }
}

TEST(QuantizeRowsLimits, AtTheLimitsTheImageIsQuantized) {
    const std::uint32_t red = Argb(255, 255, 0, 0);
    struct Case {
        int width, height;
        std::uint32_t maxSide;
        std::uint64_t maxPixels;
    };
    for (const Case c : {Case{100, 1, 100, 0}, Case{1, 100, 100, 0}, Case{50, 20, 0, 1000}}) {
        const std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width) * c.height, red);
        const QuantizeOutcome outcome = QuantizeRows(RowsOf(pixels, c.width, c.height), Limits(c.maxSide, c.maxPixels));
        ASSERT_EQ(outcome.status, QuantizeStatus::Quantized) << c.width << " x " << c.height;
        ASSERT_TRUE(outcome.image.has_value());
        // One colour: one box, then the transparent entry; every pixel 0.
        EXPECT_EQ(outcome.image->palette, (std::vector<std::uint32_t>{red, 0}));
        EXPECT_EQ(std::vector<std::uint8_t>(outcome.image->indices.begin(), outcome.image->indices.end()),
                  std::vector<std::uint8_t>(pixels.size(), 0));
    }
}

TEST(QuantizeRowsLimits, CountedAheadOverTheLimitsIsTheSameStatus) {
    const std::vector<std::uint32_t> pixels(4, Argb(255, 0, 0, 255));
    CellHistogram counted(4, 1);
    const QuantizeOutcome outcome = QuantizeCountedRows(RowsOf(pixels, 4, 1), Limits(3, 0), counted);
    EXPECT_EQ(outcome.status, QuantizeStatus::OverLimits);
    EXPECT_FALSE(outcome.image.has_value());
}

// Past 2^22 pixels a picture is counted into the opaque plane until a
// counted pixel shows it lies outside: the same palette and indices as when
// its planes are found first and the histogram counted into them, for an
// opaque picture, one whose last rows are translucent and one whose first
// pixel is, at any thread count.
TEST(QuantizeRows, LargePicturesGuessedIntoThePlaneAsWhenFoundFirst) {
    constexpr int kWidth = 2100, kHeight = 2000;
    std::vector<std::uint32_t> opaque(std::size_t{kWidth} * kHeight);
    for (std::size_t k = 0; k < opaque.size(); ++k) {
        const int x = static_cast<int>(k % kWidth), y = static_cast<int>(k / kWidth);
        opaque[k] = Argb(255, (x / 9 + (x * y) % 7) % 256, (y / 9) % 256, (x + y) / 17 % 256);
    }
    std::vector<std::uint32_t> lastTranslucent = opaque, firstTranslucent = opaque;
    for (std::size_t k = opaque.size() - 2 * kWidth; k < opaque.size(); ++k)
        lastTranslucent[k] = (opaque[k] & 0xFFFFFFu) | 120u << 24;
    firstTranslucent.front() = Argb(120, 10, 20, 30);
    const std::pair<const char*, const std::vector<std::uint32_t>*> pictures[] = {
        {"opaque", &opaque}, {"last rows translucent", &lastTranslucent}, {"first pixel translucent", &firstTranslucent}};
    for (const auto& [name, pixels] : pictures) {
        const PixelRows rows = RowsOf(*pixels, kWidth, kHeight);
        QuantizerSettings settings;
        CellHistogram counted(kWidth, kHeight, PlanesFor(rows, settings.alphaThreshold, 1));
        BuildHistogram(counted, rows, settings.alphaThreshold, 1);
        const QuantizeOutcome found = QuantizeCountedRows(rows, settings, counted);
        ASSERT_TRUE(found.image);
        for (unsigned threads : {1u, 2u, 3u, 7u, std::max(1u, std::thread::hardware_concurrency())}) {
            SCOPED_TRACE(::testing::Message() << name << ", threads " << threads);
            settings.threads = threads;
            const QuantizeOutcome guessed = QuantizeRows(rows, settings);
            ASSERT_TRUE(guessed.image);
            EXPECT_EQ(guessed.image->palette, found.image->palette);
            EXPECT_TRUE(std::equal(guessed.image->indices.begin(), guessed.image->indices.end(),
                                   found.image->indices.begin(), found.image->indices.end()));
        }
    }
}

}  // namespace
