// The settings beyond the specified palette: refinement, the colour budget
// and dithering, worked by hand from their rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "quantizer/box_palette.h"
#include "quantizer/box_splitting.h"
#include "quantizer/cluster_merging.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/dithering.h"
#include "quantizer/histogram.h"
#include "quantizer/palette_refinement.h"
#include "quantizer/pixel_mapping.h"
#include "quantizer/premultiplied_nearest.h"
#include "quantizer/quantize_rows.h"
#include "test_pixels.h"

using pigmo::quantizer::Box;
using pigmo::quantizer::BoxColors;
using pigmo::quantizer::BuildHistogram;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::ChannelOrder;
using pigmo::quantizer::ClusterSums;
using pigmo::quantizer::ComputeCumulativeMoments;
using pigmo::quantizer::DenseBoxSums;
using pigmo::quantizer::DistinctColor;
using pigmo::quantizer::DistinctColors;
using pigmo::quantizer::DitherPixels;
using pigmo::quantizer::kMostColors;
using pigmo::quantizer::MappedPalette;
using pigmo::quantizer::MergeCheapestPairs;
using pigmo::quantizer::MergeCost;
using pigmo::quantizer::MapPixels;
using pigmo::quantizer::PartitionBoxes;
using pigmo::quantizer::PixelRows;
using pigmo::quantizer::Premultiplied;
using pigmo::quantizer::PremultipliedNearest;
using pigmo::quantizer::PremultipliedOf;
using pigmo::quantizer::QuantizedImage;
using pigmo::quantizer::QuantizeRows;
using pigmo::quantizer::QuantizerSettings;
using pigmo::quantizer::RefinedEntries;
using pigmo::quantizer::RefineEntries;
using pigmo::quantizer::SquaredDistance;

namespace {

constexpr std::uint32_t Red(int r) { return Argb(255, r, 0, 0); }

PixelRows RowsOf(const std::vector<std::uint32_t>& pixels, std::uint32_t width) {
    return ::RowsOf(pixels, static_cast<int>(width), static_cast<int>(pixels.size() / width));
}

QuantizedImage Quantize(const std::vector<std::uint32_t>& pixels, std::uint32_t width, QuantizerSettings settings) {
    return QuantizeRows(RowsOf(pixels, width), settings).image.value();
}

QuantizerSettings Refining(unsigned passes, std::uint32_t maxColors = kMostColors) {
    QuantizerSettings settings;
    settings.refinePasses = passes;
    settings.maxColors = maxColors;
    return settings;
}

// The colour every pixel comes out as.
std::vector<std::uint32_t> Output(const QuantizedImage& image) {
    std::vector<std::uint32_t> out;
    for (std::uint8_t index : image.indices) out.push_back(image.palette[index]);
    return out;
}

// Red 4 (3 pixels), 10 (1) and 30 (2) over entries red 0 and 20: red 10 is
// as far from both, and the lower entry takes it. The pass then moves entry
// 0 to (3 × 4 + 10) / 4 = 5.5, red 6 half up, and entry 1 to red 30; no
// colour changes its entry, so the passes stop.
TEST(Refinement, OnePassOverThreeColoursAndTwoEntries) {
    const std::vector<DistinctColor> colors{{Red(4), 3}, {Red(10), 1}, {Red(30), 2}};
    const std::vector<std::uint32_t> start{Red(0), Red(20)};

    const RefinedEntries assigned = RefineEntries(colors, start, 0, 2, 1);
    EXPECT_EQ(assigned.entries, start);
    EXPECT_EQ(assigned.indexOf, (std::vector<std::uint8_t>{0, 0, 1}));

    for (unsigned passes : {1u, 5u}) {
        const RefinedEntries refined = RefineEntries(colors, start, passes, 2, 1);
        EXPECT_EQ(refined.entries, (std::vector<std::uint32_t>{Red(6), Red(30)})) << passes;
        EXPECT_EQ(refined.indexOf, (std::vector<std::uint8_t>{0, 0, 1})) << passes;
    }
}

// Entry 1, red 2, serves one pixel beside entry 0 (red 0, 100 pixels):
// giving its pixel to entry 0 costs 1 × (2 × 255)^2, far below a quarter of
// the error of entry 2, which stands for red 100 and 140 (50 pixels each) at
// their mean, 120. After the first pass entry 1 moves to the worse served
// colour, red 100 (as bad as red 140, and lower), and the passes that
// follow settle red 0 and 2 on entry 0 (2 / 101 of a step: red 0) and
// red 140 on entry 2. A single pass makes no move: there is no pass after
// it to settle the colours.
TEST(Refinement, MovesAnEntryWhereItServesLeastToWhereThePaletteFallsShort) {
    const std::vector<DistinctColor> colors{{Red(0), 100}, {Red(2), 1}, {Red(100), 50}, {Red(140), 50}};
    const std::vector<std::uint32_t> start{Red(0), Red(2), Red(120)};
    const RefinedEntries once = RefineEntries(colors, start, 1, 3, 1);
    EXPECT_EQ(once.entries, start);
    const RefinedEntries moved = RefineEntries(colors, start, 6, 3, 1);
    EXPECT_EQ(moved.entries, (std::vector<std::uint32_t>{Red(0), Red(100), Red(140)}));
    EXPECT_EQ(moved.indexOf, (std::vector<std::uint8_t>{0, 0, 1, 2}));
}

// The search among a cell's few entries gives the scan over all of them:
// the nearest, the lowest index among equals, and a bound no other entry
// is nearer than; with either kernel. Entries two steps apart on a grid
// make many equal distances.
TEST(Refinement, NearestSearchIsTheFullScan) {
    std::mt19937 random(9);
    for (int round = 0; round < 6; ++round) {
        std::vector<std::uint32_t> entries;
        std::vector<bool> live;
        for (int i = 0; i < 255; ++i) {
            const std::uint32_t v = random();
            entries.push_back(round % 2 ? (v & 0xFEFEFEFEu) | 0x02000000u : v | 0xFF000000u);
            live.push_back(random() % 7 != 0);
        }
        for (auto kernel : {PremultipliedNearest::Kernel::Portable, PremultipliedNearest::Kernel::Avx2}) {
            if (!PremultipliedNearest::Supported(kernel)) continue;
            PremultipliedNearest nearest(entries, live, kernel);
            for (int n = 0; n < 3000; ++n) {
                std::uint32_t color = random();
                if (round % 2 == 0) color |= 0xFF000000u;
                if (n % 3 == 0) color = entries[random() % entries.size()] ^ (random() & 0x03030303u);
                if (color >> 24 == 0) color |= 0x01000000u;
                const Premultiplied p = PremultipliedOf(color);
                std::int64_t best = INT64_MAX, second = INT64_MAX;
                int expected = -1;
                for (std::size_t k = 0; k < entries.size(); ++k) {
                    if (!live[k]) continue;
                    const std::int64_t d = SquaredDistance(p, PremultipliedOf(entries[k]));
                    if (d < best) {
                        second = best;
                        best = d;
                        expected = static_cast<int>(k);
                    } else {
                        second = std::min(second, d);
                    }
                }
                const int cell = PremultipliedNearest::CellOf(p);
                nearest.Prepare({cell}, 1);
                std::int64_t distance = 0, others = 0;
                ASSERT_EQ(nearest.Find(p, cell, distance, others), expected) << std::hex << color;
                EXPECT_EQ(distance, best);
                EXPECT_LE(others, second);
                EXPECT_GE(others, best);
            }
        }
    }
}

// The mean is taken in premultiplied space: red 200 at alpha 51 and red 0 at
// alpha 255, one pixel each, give alpha (51 + 255) / 2 = 153 and red
// 200 × 51 / 2 / 153 = 33.3, red 33: the translucent pixel adds little red.
TEST(Refinement, MeanIsPremultiplied) {
    const std::vector<DistinctColor> colors{{Argb(51, 200, 0, 0), 1}, {Argb(255, 0, 0, 0), 1}};
    const RefinedEntries refined = RefineEntries(colors, {Argb(153, 100, 0, 0)}, 1, 1, 1);
    EXPECT_EQ(refined.entries, (std::vector<std::uint32_t>{Argb(153, 33, 0, 0)}));
}

// Opaque groups on the red axis, as sums: `pixels` of red `red` (its
// premultiplied coordinates red·255 and alpha 255).
ClusterSums RedGroup(std::int64_t pixels, std::int64_t red) {
    return {pixels, 255 * pixels, 255 * red * pixels, 0, 0};
}

// Merging costs wa·wb/(wa+wb) times the squared distance of the means, in
// units of 255^2 here: red 0, 10 and 16 of 1, 1 and 4 pixels cost
// 1/2 × 100 = 50 (first two), 4/5 × 36 = 28.8 (last two) and 4/5 × 256 =
// 204.8, so the last two merge, into the first's place. Red 0, 4 and 8 of
// a pixel each tie at 8 twice: the lowest pair merges. A group of no pixels
// is left out before any merge.
TEST(Refinement, MergesTheCheapestPairs) {
    struct Case {
        std::vector<ClusterSums> groups;
        std::size_t budget;
        std::vector<ClusterSums> merged;
    };
    const ClusterSums none{};
    const std::vector<Case> cases{
        {{RedGroup(1, 0), RedGroup(1, 10), RedGroup(4, 16)}, 2, {RedGroup(1, 0), {5, 5 * 255, 74 * 255, 0, 0}}},
        {{RedGroup(1, 0), RedGroup(1, 10), RedGroup(4, 16)}, 1, {{6, 6 * 255, 74 * 255, 0, 0}}},
        {{RedGroup(1, 0), RedGroup(1, 4), RedGroup(1, 8)}, 2, {{2, 2 * 255, 4 * 255, 0, 0}, RedGroup(1, 8)}},
        {{none, RedGroup(1, 4), none, RedGroup(2, 9)}, 2, {RedGroup(1, 4), RedGroup(2, 9)}},
        {{RedGroup(1, 4)}, 3, {RedGroup(1, 4)}},
    };
    const auto same = [](const ClusterSums& a, const ClusterSums& b) {
        return a.weight == b.weight && a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::vector<ClusterSums> merged = MergeCheapestPairs(cases[n].groups, cases[n].budget);
        ASSERT_EQ(merged.size(), cases[n].merged.size()) << n;
        for (std::size_t i = 0; i < merged.size(); ++i) EXPECT_TRUE(same(merged[i], cases[n].merged[i])) << n << " " << i;
    }
    EXPECT_DOUBLE_EQ(MergeCost(RedGroup(1, 10), RedGroup(4, 16)), 0.8 * 36 * 255 * 255);
}

// A start of more entries than the budget: each colour goes to its nearest
// start entry, here its own, and the groups merge as above: red 10 and 16
// into their mean, (10 + 4 × 16) / 5 = 14.8, red 15; red 10 is then nearer
// to it than to red 0.
TEST(Refinement, StartsFromMergedEntriesBelowTheBudget) {
    const std::vector<DistinctColor> colors{{Red(0), 1}, {Red(10), 1}, {Red(16), 4}};
    for (unsigned passes : {0u, 3u}) {
        const RefinedEntries refined = RefineEntries(colors, {Red(0), Red(10), Red(16)}, passes, 2, 1);
        EXPECT_EQ(refined.entries, (std::vector<std::uint32_t>{Red(0), Red(15)})) << passes;
        EXPECT_EQ(refined.indexOf, (std::vector<std::uint8_t>{0, 1, 1})) << passes;
    }
}

// Red 0, 2, 4 and 6 share one cell, so the box splitting makes one entry,
// their mean red 3. The entries it never made take the colour of largest
// error first: red 0 and 6 (9 each; the lower wins), then red 2 and 4 (1
// each, once 0 and 6 are in). Entry 0 is left with no colour and goes;
// every pixel keeps its colour.
TEST(Refinement, ReseedsEntriesTheBoxesNeverMade) {
    const std::vector<std::uint32_t> pixels{Red(0), Red(2), Red(4), Red(6)};
    const QuantizedImage plain = Quantize(pixels, 4, QuantizerSettings{});
    EXPECT_EQ(plain.palette, (std::vector<std::uint32_t>{Red(3), 0}));

    const QuantizedImage refined = Quantize(pixels, 4, Refining(1));
    EXPECT_EQ(refined.palette, (std::vector<std::uint32_t>{Red(0), Red(6), Red(2), Red(4), 0}));
    EXPECT_EQ(Output(refined), pixels);
}

// 256 grey levels: the box splitting gives 32 entries; refined, 255 entries
// hold them, each level at most 1 away from its entry.
TEST(Refinement, GreyRampKeepsEveryLevel) {
    std::vector<std::uint32_t> pixels;
    for (int row = 0; row < 4; ++row)
        for (int v = 0; v < 256; ++v) pixels.push_back(Argb(255, v, v, v));
    EXPECT_EQ(Quantize(pixels, 256, QuantizerSettings{}).palette.size(), 33u);

    const QuantizedImage refined = Quantize(pixels, 256, Refining(8));
    EXPECT_EQ(refined.palette.size(), 256u);
    const std::vector<std::uint32_t> out = Output(refined);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const int grey = static_cast<int>(pixels[i] & 0xFF);
        for (int shift : {0, 8, 16}) EXPECT_LE(std::abs(static_cast<int>((out[i] >> shift) & 0xFF) - grey), 1) << i;
        EXPECT_EQ(out[i] >> 24, 255u);
    }
}

// 40 colours two steps apart within a few cells, many pixels each: every
// one comes out exactly.
TEST(Refinement, FewColoursComeOutExactly) {
    std::vector<std::uint32_t> pixels;
    for (int i = 0; i < 40; ++i)
        for (int n = 0; n <= i; ++n) pixels.push_back(Argb(255 - 2 * (i % 5), 2 * i, 100, 7 * (i % 3)));
    const QuantizedImage refined = Quantize(pixels, static_cast<std::uint32_t>(pixels.size()), Refining(8));
    EXPECT_EQ(refined.palette.size(), 41u);
    EXPECT_EQ(Output(refined), pixels);
}

// Alpha 0 and 1 take the transparent entry with the console's threshold of
// 1, and only they: alpha 2 is a colour of its own, kept exactly. With a
// threshold of 10, alpha 2 is transparent too.
TEST(Refinement, TransparentRuleHolds) {
    const std::vector<std::uint32_t> pixels{Argb(0, 9, 9, 9), Argb(1, 200, 0, 0), Argb(2, 0, 200, 0),
                                            Argb(255, 0, 0, 200), Argb(128, 50, 60, 70)};
    for (unsigned passes : {1u, 8u}) {
        const QuantizedImage image = Quantize(pixels, 5, Refining(passes));
        ASSERT_EQ(image.palette.size(), 4u);
        EXPECT_EQ(image.palette.back(), 0u);
        EXPECT_EQ(image.indices[0], 3);
        EXPECT_EQ(image.indices[1], 3);
        const std::vector<std::uint32_t> out = Output(image);
        EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 2, out.end()),
                  std::vector<std::uint32_t>(pixels.begin() + 2, pixels.end()));

        QuantizerSettings dialog = Refining(passes);
        dialog.alphaThreshold = 10;
        const QuantizedImage threshold10 = Quantize(pixels, 5, dialog);
        ASSERT_EQ(threshold10.palette.size(), 3u);
        EXPECT_EQ(std::vector<std::uint8_t>(threshold10.indices.begin(), threshold10.indices.begin() + 3),
                  (std::vector<std::uint8_t>{2, 2, 2}));
    }
}

// Two entries at most: one box, the whole space, and its mean; refined, the
// mean of the colours in premultiplied space, here the same. 256 entries is
// the default, bit for bit.
TEST(ColorBudget, TwoAndAll) {
    const std::vector<std::uint32_t> pixels{Red(0), Red(0), Red(200), Red(200)};
    for (unsigned passes : {0u, 4u}) {
        const QuantizedImage two = Quantize(pixels, 4, Refining(passes, 2));
        EXPECT_EQ(two.palette, (std::vector<std::uint32_t>{Red(100), 0})) << passes;
        EXPECT_EQ(std::vector<std::uint8_t>(two.indices.begin(), two.indices.end()),
                  (std::vector<std::uint8_t>{0, 0, 0, 0}));
    }

    std::mt19937 random(7);
    std::vector<std::uint32_t> noise(64 * 64);
    for (std::uint32_t& p : noise) p = random() | 0x80000000u;
    const QuantizedImage all = Quantize(noise, 64, Refining(0, 256));
    const QuantizedImage plain = Quantize(noise, 64, QuantizerSettings{});
    EXPECT_EQ(all.palette, plain.palette);
    EXPECT_TRUE(std::equal(all.indices.begin(), all.indices.end(), plain.indices.begin()));

    const QuantizedImage sixteen = Quantize(noise, 64, Refining(8, 16));
    EXPECT_EQ(sixteen.palette.size(), 16u);
    EXPECT_EQ(Quantize(noise, 64, Refining(0, 16)).palette.size(), 16u);
}

// The palette the refinement starts from is the mapping's own, made over
// the distinct colours: the same entries, bit for bit, for photographs'
// colours and noise of any alpha.
TEST(Refinement, StartsFromTheMappedPalette) {
    std::mt19937 random(3);
    std::vector<std::uint32_t> pixels(200 * 150);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t v = random();
        pixels[i] = i % 3 == 0 ? v : (v & 0x3F3F3F) | 0xFF404040u;  // clusters, and any alpha
    }
    const PixelRows rows = RowsOf(pixels, 200);
    for (int threshold : {1, 10}) {
        CellHistogram data(200, 150);
        BuildHistogram(data, rows, threshold);
        ComputeCumulativeMoments(data);
        const std::vector<Box> boxes = PartitionBoxes(data, kMostColors);
        const auto colorCount = static_cast<std::uint32_t>(boxes.size());
        QuantizedImage mapped(static_cast<std::int32_t>(pixels.size()));
        MapPixels(colorCount, mapped, data, boxes, rows, threshold);
        mapped.palette.pop_back();
        const DistinctColors distinct(rows, threshold, 3);
        EXPECT_EQ(MappedPalette(distinct.Colors(), BoxColors(boxes, DenseBoxSums(data)), colorCount, 3), mapped.palette)
            << threshold;
    }
}

std::vector<std::uint64_t> Listed(const DistinctColors& distinct) {
    std::vector<std::uint64_t> list;
    for (const DistinctColor& c : distinct.Colors()) list.push_back(std::uint64_t{c.color} << 32 | c.count);
    return list;
}

// Black (slot 0) 3 pixels, blue 1 (slot 1) 1, blue 255 (block 31) 1 and red
// 255 (block 31,744) 3, then the one translucent colour, 2; alpha 1 is at
// the threshold and left out. One band or up to one a row: each colour is
// counted whole, wherever its pixels lie, in the order of the slots.
TEST(Refinement, DistinctColorsCountedOnAnyBands) {
    const std::uint32_t black = Argb(255, 0, 0, 0), blue1 = Argb(255, 0, 0, 1), blue = Argb(255, 0, 0, 255),
                        red = Red(255), clear = Argb(128, 16, 32, 48);
    const std::vector<std::uint32_t> pixels{red,  black, black, clear, blue1, Argb(0, 255, 255, 255),
                                            red,  red,   clear, black, blue,  Argb(1, 171, 205, 239)};
    const std::vector<std::uint64_t> expected{std::uint64_t{black} << 32 | 3, std::uint64_t{blue1} << 32 | 1,
                                              std::uint64_t{blue} << 32 | 1, std::uint64_t{red} << 32 | 3,
                                              std::uint64_t{clear} << 32 | 2};
    for (unsigned threads : {1u, 2u, 3u, 7u})
        EXPECT_EQ(Listed(DistinctColors(RowsOf(pixels, 2), 1, threads)), expected) << threads;

    // Many colours of any alpha, clustered as a photograph's are: the
    // bands' counting gives the list of one band's.
    std::mt19937 random(11);
    std::vector<std::uint32_t> many(301 * 203);
    for (std::size_t i = 0; i < many.size(); ++i) {
        const std::uint32_t v = random();
        many[i] = i % 5 == 0 ? v : (v & 0x1F1F1F) | 0xFF606060u;
    }
    const std::vector<std::uint64_t> one = Listed(DistinctColors(RowsOf(many, 301), 1, 1));
    for (unsigned threads : {2u, 3u, 7u, std::max(1u, std::thread::hardware_concurrency())})
        EXPECT_TRUE(Listed(DistinctColors(RowsOf(many, 301), 1, threads)) == one) << threads;
}

// A row's labels, eight opaque pixels at a time where it can, are each
// pixel's own: runs of eight opaque ones, groups broken by a translucent or
// a transparent pixel, and a tail shorter than eight, read as BGRA and as
// RGBA (the same bytes, red and blue swapped).
TEST(Refinement, RowLabelsAreEachColoursOwn) {
    std::mt19937 random(13);
    std::vector<std::uint32_t> pixels(45 * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t v = random() | 0xFF000000u;
        pixels[i] = i == 11 ? (v & 0x7FFFFFFF) : i == 30 ? (v & 0x00FFFFFF) : i % 4 == 0 ? pixels[i / 2] : v;
    }
    for (const ChannelOrder order : {ChannelOrder::Bgra, ChannelOrder::Rgba}) {
        PixelRows rows = RowsOf(pixels, 45);
        rows.order = order;
        DistinctColors distinct(rows, 1, 2);
        std::vector<std::uint8_t> labels(distinct.Colors().size());
        for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = static_cast<std::uint8_t>(i * 7 % 250);
        distinct.Label(labels, 2);
        for (std::uint32_t y = 0; y < 2; ++y) {
            std::vector<std::uint8_t> out(45);
            distinct.LabelRow(rows.Row(y), 45, rows.RedAt(), 1, 254, out.data());
            for (std::uint32_t x = 0; x < 45; ++x) {
                const std::uint8_t* p = rows.Row(y) + 4 * x;
                const std::uint32_t color = std::uint32_t{p[3]} << 24 | std::uint32_t{p[rows.RedAt()]} << 16 |
                                            std::uint32_t{p[1]} << 8 | std::uint32_t{p[rows.BlueAt()]};
                EXPECT_EQ(out[x], p[3] <= 1 ? 254 : distinct.LabelOf(color)) << x << ", " << y;
            }
        }
    }
}

// For a caller that may stop the job the bands' colours are merged and the
// translucent ones sorted a piece at a time: the same list, in the same
// order, as for one that may not.
TEST(Refinement, DistinctColorsTheSameForACallerThatMayStop) {
    std::mt19937 random(5);
    std::vector<std::uint32_t> pixels(400 * 300);  // more colours than one piece of the sort
    for (std::uint32_t& p : pixels) p = random();
    const PixelRows rows = RowsOf(pixels, 400);
    pigmo::JobProgress progress([](void*, double) { return 0; }, nullptr);
    for (unsigned threads : {1u, 3u}) {
        const DistinctColors plain(rows, 1, threads), followed(rows, 1, threads, &progress);
        EXPECT_GT(plain.Colors().size(), std::size_t{1} << 16) << threads;
        EXPECT_TRUE(Listed(followed) == Listed(plain)) << threads;
    }
}

QuantizedImage Dithered(const std::vector<std::uint32_t>& pixels, std::uint32_t width,
                        const std::vector<std::uint32_t>& palette, int strength) {
    QuantizedImage image(static_cast<std::int32_t>(pixels.size()));
    image.palette = palette;
    DitherPixels(image, RowsOf(pixels, width), 1, strength);
    return image;
}

// Over black and red, red 128 is nearer red (65,025 - 32,640 < 32,640 in
// premultiplied units): then 7/16 of -32,385 makes the next one nearer
// black, whose error of 18,472 sends the third to red, and so on.
TEST(Dithering, TwoColourMixAndFlatAreas) {
    const std::vector<std::uint32_t> palette{Red(0), Red(255), 0};
    const QuantizedImage mixed = Dithered({Red(128), Red(128), Red(128), Red(128)}, 4, palette, 100);
    EXPECT_EQ(std::vector<std::uint8_t>(mixed.indices.begin(), mixed.indices.end()),
              (std::vector<std::uint8_t>{1, 0, 1, 0}));

    // A transparent pixel takes the last entry and passes nothing on: the
    // one after it starts afresh.
    const QuantizedImage gap = Dithered({Red(128), Argb(0, 128, 0, 0), Red(128), Red(128)}, 4, palette, 100);
    EXPECT_EQ(std::vector<std::uint8_t>(gap.indices.begin(), gap.indices.end()),
              (std::vector<std::uint8_t>{1, 2, 1, 0}));

    // A flat area of an entry's own colour has no error to pass on.
    const QuantizedImage flat = Dithered(std::vector<std::uint32_t>(12, Red(255)), 4, palette, 100);
    EXPECT_TRUE(std::all_of(flat.indices.begin(), flat.indices.end(), [](std::uint8_t i) { return i == 1; }));

    // A ramp from black to red comes out, column by column, about as red
    // as it was.
    std::vector<std::uint32_t> ramp;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ramp.push_back(Red(x * 255 / 63));
    const QuantizedImage dithered = Dithered(ramp, 64, palette, 100);
    for (int x = 0; x < 64; x += 9) {
        int reds = 0;
        for (int y = 0; y < 64; ++y) reds += dithered.indices[static_cast<std::size_t>(y * 64 + x)];
        EXPECT_NEAR(reds * 255.0 / 64, x * 255.0 / 63, 24.0) << x;
    }
}

// Bright red beyond a palette of black and red 16 takes red 16 and would
// pass on 60,945 (239 × 255), enough to turn the dark pixels after it red
// (7/16 of it, 26,663, is nearer red 16's 4,080 than black). Held within
// the entries' distance, 4,080, it passes 1,785: nearer black, whose own
// error of 1,785 passes 781 on, black again.
TEST(Dithering, ErrorHeldWithinTheEntriesDistance) {
    const std::vector<std::uint32_t> palette{Red(0), Red(16), 0};
    const QuantizedImage image = Dithered({Red(255), Red(255), Red(0), Red(0)}, 4, palette, 100);
    EXPECT_EQ(std::vector<std::uint8_t>(image.indices.begin(), image.indices.end()),
              (std::vector<std::uint8_t>{1, 1, 0, 0}));
}

TEST(Dithering, FlatImageThroughTheQuantizerIsUnchanged) {
    const std::vector<std::uint32_t> pixels(100, Argb(200, 10, 20, 30));
    QuantizerSettings settings;
    settings.dither = 100;
    const QuantizedImage image = Quantize(pixels, 10, settings);
    EXPECT_EQ(Output(image), pixels);
}

// Every setting gives the same bits on any thread count and either layout:
// noise with alpha of some 90,000 colours, several tasks of each pass.
TEST(QualitySettings, SameBitsForAnyThreadsAndLayout) {
    std::mt19937 random(11);
    const std::uint32_t width = 320, height = 300;
    std::vector<std::uint32_t> bgra(width * height);
    for (std::uint32_t& p : bgra) {
        const std::uint32_t v = random();
        p = v % 5 == 0 ? v : v | 0xFF000000u;  // a fifth of any alpha
    }
    std::vector<std::uint32_t> rgba(bgra.size());
    for (std::size_t i = 0; i < bgra.size(); ++i) {
        const std::uint32_t p = bgra[i];
        rgba[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
    }
    struct Case {
        unsigned refine;
        std::uint32_t colors;
        int dither;
    };
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    for (const Case c :
         {Case{8, 256, 0}, Case{0, 16, 0}, Case{8, 16, 0}, Case{0, 256, 60}, Case{8, 64, 100}, Case{3, 2, 30}}) {
        QuantizerSettings settings;
        settings.refinePasses = c.refine;
        settings.maxColors = c.colors;
        settings.dither = c.dither;
        const QuantizedImage one = QuantizeRows(RowsOf(bgra, width), settings).image.value();
        EXPECT_LE(one.palette.size(), c.colors);
        for (unsigned threads : {2u, all}) {
            settings.threads = threads;
            const QuantizedImage many = QuantizeRows(RowsOf(bgra, width), settings).image.value();
            EXPECT_EQ(many.palette, one.palette) << c.refine << " " << c.colors << " " << c.dither << " " << threads;
            EXPECT_TRUE(std::equal(many.indices.begin(), many.indices.end(), one.indices.begin()));
        }
        PixelRows rows = RowsOf(rgba, width);
        rows.order = ChannelOrder::Rgba;
        const QuantizedImage fromRgba = QuantizeRows(rows, settings).image.value();
        EXPECT_EQ(fromRgba.palette, one.palette);
        EXPECT_TRUE(std::equal(fromRgba.indices.begin(), fromRgba.indices.end(), one.indices.begin()));
    }
}

}  // namespace
