// Box colours and cell labels, then the mapping of every pixel to its
// nearest box colour and the refined palette.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/box_palette.h"
#include "quantizer/box_splitting.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/histogram.h"
#include "quantizer/pixel_mapping.h"
#include "test_pixels.h"

using pigmo::quantizer::Axis;
using pigmo::quantizer::Box;
using pigmo::quantizer::BoxPalette;
using pigmo::quantizer::BuildBoxPalette;
using pigmo::quantizer::BuildHistogram;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::CellIndex;
using pigmo::quantizer::ComputeCumulativeMoments;
using pigmo::quantizer::kMostColors;
using pigmo::quantizer::MapPixels;
using pigmo::quantizer::PartitionBoxes;
using pigmo::quantizer::PixelRows;
using pigmo::quantizer::QuantizedImage;
using pigmo::quantizer::WholeSpace;

namespace {

struct StageRun {
    StageRun(const std::vector<std::uint32_t>& pixels, int alphaThreshold)
        : pixels(pixels),
          source(RowsOf(this->pixels, static_cast<int>(pixels.size()), 1)),
          data(static_cast<std::uint32_t>(pixels.size()), 1),
          image(static_cast<std::int32_t>(pixels.size())) {
        BuildHistogram(data, source, alphaThreshold);
        ComputeCumulativeMoments(data);
    }
    void Partition() {
        boxes = PartitionBoxes(data, kMostColors);
        colorCount = static_cast<std::uint32_t>(boxes.size());
    }
    void Map(int alphaThreshold) { MapPixels(colorCount, image, data, boxes, source, alphaThreshold); }

    std::vector<std::uint32_t> pixels;
    PixelRows source;
    CellHistogram data;
    QuantizedImage image;
    std::vector<Box> boxes;
    std::uint32_t colorCount = kMostColors;
};

std::vector<int> Indices(const QuantizedImage& image) {
    return std::vector<int>(image.indices.begin(), image.indices.end());
}

Box MakeBox(int rL, int rH, int bL, int bH) {
    Box b = WholeSpace();
    b.low[Axis::Red] = static_cast<std::uint8_t>(rL);
    b.high[Axis::Red] = static_cast<std::uint8_t>(rH);
    b.low[Axis::Blue] = static_cast<std::uint8_t>(bL);
    b.high[Axis::Blue] = static_cast<std::uint8_t>(bH);
    b.volume = 32 * 32 * (rH - rL) * (bH - bL);
    return b;
}

TEST(BuildBoxPalette, MeansTruncateAndEveryCellIsLabelled) {
    StageRun run({Argb(255, 10, 50, 60), Argb(255, 13, 50, 60)}, 1);  // one cell, red 23 / 2
    run.Partition();
    ASSERT_EQ(run.colorCount, 1u);
    BoxPalette palette;
    BuildBoxPalette(palette, run.boxes, run.data);
    EXPECT_EQ(palette.colors, std::vector<std::uint32_t>{Argb(255, 11, 50, 60)});
    for (int a = 1; a <= 32; a += 31)
        EXPECT_EQ(palette.cellLabels[CellIndex(a, 2, 7, 8)], 0);
}

TEST(BuildBoxPalette, NoCountedPixelGivesNoColour) {
    StageRun run({Argb(1, 10, 50, 60)}, 1);
    run.Partition();
    BoxPalette palette;
    BuildBoxPalette(palette, run.boxes, run.data);
    EXPECT_TRUE(palette.colors.empty());
    for (auto label : palette.cellLabels) ASSERT_EQ(label, 0);
}

TEST(BuildBoxPalette, LabelsFollowBoxOrderUpTo254) {
    std::mt19937 rng(11);
    std::vector<std::uint32_t> pixels(3000);
    for (auto& c : pixels) c = rng() | 0xFF000000u;
    StageRun run(pixels, 1);
    run.Partition();
    ASSERT_EQ(run.boxes.size(), 255u);
    BoxPalette palette;
    BuildBoxPalette(palette, run.boxes, run.data);
    ASSERT_EQ(palette.colors.size(), 255u);
    for (std::size_t k = 0; k < run.boxes.size(); ++k) {
        const Box& b = run.boxes[k];
        EXPECT_EQ(palette.cellLabels[CellIndex(b.high[Axis::Alpha], b.high[Axis::Red], b.high[Axis::Green],
                                               b.high[Axis::Blue])],
                  k);
        EXPECT_EQ(palette.cellLabels[CellIndex(b.low[Axis::Alpha] + 1, b.low[Axis::Red] + 1, b.low[Axis::Green] + 1,
                                              b.low[Axis::Blue] + 1)], k);
    }
}

// Boxes given by hand. Box 0 holds red 0 alone; box 1 holds red 20 and 60,
// mean 40. Red 20 is 400 away from both colours and takes index 0, although
// its own box is 1.
TEST(MapPixels, HalfwayPixelTakesTheLowerIndex) {
    StageRun run({Argb(255, 0, 0, 0), Argb(255, 60, 0, 0), Argb(255, 20, 0, 0)}, 1);
    run.boxes = {MakeBox(0, 2, 0, 32), MakeBox(2, 32, 0, 32)};
    run.colorCount = 2;
    run.Map(1);
    EXPECT_EQ(Indices(run.image), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(run.image.palette, (std::vector<std::uint32_t>{Argb(255, 10, 0, 0), Argb(255, 60, 0, 0), 0}));
}

// Box 0 holds (red 0, blue 0) and (red 80, blue 0), mean red 40; each of its
// pixels is nearer to a colour of another box (320 against 1,600), so entry
// 0 attracts nothing and becomes 0.
TEST(MapPixels, EntryThatAttractsNothingBecomesZero) {
    StageRun run({Argb(255, 0, 0, 0), Argb(255, 80, 0, 0), Argb(255, 16, 0, 8), Argb(255, 64, 0, 8)}, 1);
    run.boxes = {MakeBox(0, 32, 0, 1), MakeBox(0, 5, 1, 32), MakeBox(5, 32, 1, 32)};
    run.colorCount = 3;
    run.Map(1);
    EXPECT_EQ(Indices(run.image), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(run.image.palette,
              (std::vector<std::uint32_t>{0, Argb(255, 8, 0, 4), Argb(255, 72, 0, 4), 0}));
}

TEST(MapPixels, MeansOfMappedPixelsTruncate) {
    StageRun run({Argb(255, 10, 99, 7), Argb(255, 10, 99, 7), Argb(255, 11, 99, 7)}, 1);
    run.Partition();
    run.Map(1);
    EXPECT_EQ(Indices(run.image), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(run.image.palette, (std::vector<std::uint32_t>{Argb(255, 10, 99, 7), 0}));
}

// A pixel of alpha 5 (counted as 10, kept as 5 in its entry) is a colour at
// threshold 1 and transparent at threshold 10; alpha 0 and 1 are
// transparent at both. Transparent pixels take index K, the last entry.
TEST(MapPixels, BothAlphaThresholds) {
    const std::vector<std::uint32_t> pixels = {Argb(255, 200, 0, 0), Argb(5, 0, 0, 200), Argb(1, 9, 9, 9),
                                               Argb(0, 0, 0, 0)};
    StageRun console(pixels, 1);
    console.Partition();
    console.Map(1);
    EXPECT_EQ(console.colorCount, 2u);
    EXPECT_EQ(Indices(console.image), (std::vector<int>{1, 0, 2, 2}));
    EXPECT_EQ(console.image.palette,
              (std::vector<std::uint32_t>{Argb(5, 0, 0, 200), Argb(255, 200, 0, 0), 0}));

    StageRun dialog(pixels, 10);
    dialog.Partition();
    dialog.Map(10);
    EXPECT_EQ(dialog.colorCount, 1u);
    EXPECT_EQ(Indices(dialog.image), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(dialog.image.palette, (std::vector<std::uint32_t>{Argb(255, 200, 0, 0), 0}));
}

TEST(MapPixels, NothingCountedGivesTwoZeroEntries) {
    StageRun run({Argb(0, 255, 255, 255), Argb(1, 3, 4, 5)}, 1);
    run.Partition();
    run.Map(1);
    EXPECT_EQ(run.colorCount, 1u);
    EXPECT_EQ(Indices(run.image), (std::vector<int>{1, 1}));
    EXPECT_EQ(run.image.palette, (std::vector<std::uint32_t>{0, 0}));
}

// The histogram saw the pixels, but the source cannot be read again: every
// pixel becomes transparent and no entry takes a colour.
TEST(MapPixels, SourceThatCannotBeReadAgainLeavesEveryPixelTransparent) {
    StageRun run({Argb(255, 10, 99, 7), Argb(255, 200, 9, 7), Argb(255, 10, 99, 7)}, 1);
    run.Partition();
    ASSERT_EQ(run.colorCount, 2u);
    MapPixels(run.colorCount, run.image, run.data, run.boxes, UnreadableRows(3, 1), 1, 3);
    EXPECT_EQ(Indices(run.image), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(run.image.palette, (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST(MapPixels, EmptyImageRunsOnEmptyData) {
    CellHistogram data(0, 0);
    const PixelRows none = UnreadableRows(0, 0);
    BuildHistogram(data, none, 1);
    ComputeCumulativeMoments(data);
    const std::vector<Box> boxes = PartitionBoxes(data, kMostColors);
    const auto colorCount = static_cast<std::uint32_t>(boxes.size());
    QuantizedImage image(0);
    MapPixels(colorCount, image, data, boxes, none, 1);
    EXPECT_EQ(colorCount, 1u);
    EXPECT_TRUE(image.indices.empty());
    EXPECT_EQ(image.palette, (std::vector<std::uint32_t>{0, 0}));
}

std::vector<std::uint32_t> Repeated(std::initializer_list<std::pair<int, std::uint32_t>> runs) {
    std::vector<std::uint32_t> pixels;
    for (const auto& [count, color] : runs) pixels.insert(pixels.end(), static_cast<std::size_t>(count), color);
    return pixels;
}

// Entries take the mean of their pixels' own alpha, rounded half up, while
// the cells and indices still follow the adjusted alpha. Worked by hand:
// alpha 69 and 100 count as 138 and 130, two cells, two entries; 69, 104
// and 69 all count as 138, one entry of (242 + 1) / 3 = 81; 255, 255, 255,
// 254 give (1019 + 2) / 4 = 255; 255, 240 and 200 all count as 255 and give
// (695 + 1) / 3 = 232.
TEST(MapPixels, EntriesKeepTheMeanOwnAlpha) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> pixels;
        std::vector<std::uint32_t> palette;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"two cells", Repeated({{100, Argb(69, 10, 20, 30)}, {100, Argb(100, 10, 20, 30)}}),
         {Argb(100, 10, 20, 30), Argb(69, 10, 20, 30), 0}, {}},
        {"one packed value", {Argb(69, 10, 20, 30), Argb(104, 10, 20, 30), Argb(69, 10, 20, 30)},
         {Argb(81, 10, 20, 30), 0}, {0, 0, 0}},
        {"nearly opaque stays opaque",
         {Argb(255, 1, 2, 3), Argb(255, 1, 2, 3), Argb(255, 1, 2, 3), Argb(254, 1, 2, 3)},
         {Argb(255, 1, 2, 3), 0}, {0, 0, 0, 0}},
        {"saturated alphas", {Argb(255, 9, 9, 9), Argb(240, 9, 9, 9), Argb(200, 9, 9, 9)}, {Argb(232, 9, 9, 9), 0},
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = static_cast<int>(c.pixels.size());
        const IndexedPixels out = QuantizeArgb(c.pixels, width, 1, 1);
        EXPECT_EQ(out.palette, c.palette);
        if (!c.bytes.empty()) {
            EXPECT_EQ(out.bytes, c.bytes);
        }
    }
    const IndexedPixels twoCells = QuantizeArgb(cases[0].pixels, 200, 1, 1);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(twoCells.bytes[k], k < 100 ? 1 : 0) << k;
}

}  // namespace
