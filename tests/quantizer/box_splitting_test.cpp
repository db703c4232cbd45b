// Cut scores, variances, the cut search and the partition into boxes.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/box_splitting.h"
#include "quantizer/box_statistics.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/histogram.h"
#include "reference_quantizer.h"
#include "test_pixels.h"

using pigmo::quantizer::Axis;
using pigmo::quantizer::Box;
using pigmo::quantizer::BoxMoments;
using pigmo::quantizer::BoxVariance;
using pigmo::quantizer::BuildHistogram;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::ComputeCumulativeMoments;
using pigmo::quantizer::CutResult;
using pigmo::quantizer::CutScore;
using pigmo::quantizer::FindBestCut;
using pigmo::quantizer::Moments;
using pigmo::quantizer::PartitionBoxes;
using pigmo::quantizer::SplitBox;
using pigmo::quantizer::VarianceFromSums;
using pigmo::quantizer::WholeSpace;

namespace {

constexpr std::int64_t k2p20 = std::int64_t{1} << 20;
constexpr std::int64_t k2p32 = std::int64_t{1} << 32;

struct ScoreCase {
    const char* what;
    std::int64_t h[5];      // hA, hR, hG, hB, hW
    std::int64_t whole[5];  // A, R, G, B, W
    float expected;
};

// Worked by hand. 2^64 + 2^40 + 1 rounds to 2^64 through double (the +1 is
// lost, then the tie goes to even) but to 2^64 + 2^41 in one step to float.
const ScoreCase kScoreCases[] = {
    {"float lower quotient, truncated upper quotient", {3, 0, 0, 0, 2}, {6, 0, 0, 0, 4}, 4.5f + 4.0f},
    {"squares above 2^31", {50000, 0, 0, 0, 1}, {100000, 0, 0, 0, 2}, 5e9f},
    {"upper squares above 2^64", {0, 0, 0, 0, 1}, {3 * k2p32, 0, 0, 0, 4}, 0x3p64f},
    {"lower total rounded through double", {k2p32, k2p20, 1, 0, 1}, {k2p32, k2p20, 1, 0, 2}, 0x1p64f},
    {"upper quotient rounded through double", {0, 0, 0, 0, 1}, {k2p32, k2p20, 1, 0, 2}, 0x1p64f},
    {"100 white and 100 black, black below",
     {25500, 0, 0, 0, 100},
     {51000, 25500, 25500, 25500, 200},
     // 650,250,000 / 100 in float, plus 2,601,000,000 / 100 = 26,010,000.
     static_cast<float>(650250000.0) / 100.0f + 26010000.0f},
};

Moments MomentsOf(const std::int64_t (&sums)[5]) { return {sums[0], sums[1], sums[2], sums[3], sums[4]}; }

TEST(CutScore, HandWorkedCases) {
    for (const ScoreCase& c : kScoreCases)
        EXPECT_EQ(CutScore(MomentsOf(c.h), MomentsOf(c.whole)), c.expected)
            << c.what;
}

// The reference must agree with the same hand-worked values before it can
// judge the real code.
TEST(CutScore, ReferenceAgreesWithHandWorkedCases) {
    for (const ScoreCase& c : kScoreCases)
        EXPECT_EQ(reference::CutScore(c.h[0], c.h[1], c.h[2], c.h[3], c.h[4], c.whole[0], c.whole[1], c.whole[2],
                                      c.whole[3], c.whole[4], reference::Arithmetic::Exact),
                  c.expected)
            << c.what;
    EXPECT_EQ(reference::ToFloat((static_cast<unsigned __int128>(1) << 64) + (std::uint64_t{1} << 40) + 1), 0x1p64f);
    EXPECT_EQ(reference::ToDouble((static_cast<unsigned __int128>(1) << 80) + 3), 0x1p80);
    EXPECT_EQ(reference::ToDouble((static_cast<unsigned __int128>(3) << 100) + 1), 0x3p100);
}

TEST(VarianceFromSums, HandWorkedCases) {
    EXPECT_EQ(VarianceFromSums(10.0f, {3, 0, 0, 0, 2}), 6.0f);  // 9 / 2 truncates to 4
    // One white colour over 3000 x 3000 pixels: the squares term equals the
    // sum of squares, 9,000,000 x 260,100, and nothing is left.
    const std::int64_t white = 255LL * 9'000'000;
    EXPECT_EQ(VarianceFromSums(static_cast<float>(2'340'900'000'000.0), {white, white, white, white, 9'000'000}), 0.0f);
    EXPECT_EQ(VarianceFromSums(0x1p64f, {k2p32, k2p20, 1, 0, 1}), 0.0f);
}

// Sums of the size a large image gives (up to 255 x 2^30 per channel), against
// the reference's exact arithmetic.
TEST(CutScoreAndVariance, LargeRandomSumsMatchExactArithmetic) {
    std::mt19937_64 rng(99);
    for (int n = 0; n < 20000; ++n) {
        const std::int64_t wholeW = std::int64_t(rng() % ((1u << 30) - 2)) + 2;
        const std::int64_t hW = std::int64_t(rng() % std::uint64_t(wholeW - 1)) + 1;
        std::int64_t h[4], whole[4];
        for (int k = 0; k < 4; ++k) {
            whole[k] = std::int64_t(rng() % std::uint64_t(255 * wholeW + 1));
            h[k] = whole[k] == 0 ? 0 : std::int64_t(rng() % std::uint64_t(whole[k] + 1));
        }
        ASSERT_EQ(CutScore({h[0], h[1], h[2], h[3], hW}, {whole[0], whole[1], whole[2], whole[3], wholeW}),
                  reference::CutScore(h[0], h[1], h[2], h[3], hW, whole[0], whole[1], whole[2], whole[3], wholeW,
                                      reference::Arithmetic::Exact));
        const float squares = static_cast<float>(rng() % (1ull << 40)) * 255.0f;
        ASSERT_EQ(VarianceFromSums(squares, {whole[0], whole[1], whole[2], whole[3], wholeW}),
                  reference::Variance(squares, whole[0], whole[1], whole[2], whole[3], wholeW,
                                      reference::Arithmetic::Exact));
    }
}

struct Prepared {
    explicit Prepared(const std::vector<std::uint32_t>& pixels, int alphaThreshold = 1)
        : data(static_cast<std::uint32_t>(pixels.size()), 1) {
        BuildHistogram(data, RowsOf(pixels, static_cast<int>(pixels.size()), 1), alphaThreshold);
        ComputeCumulativeMoments(data);
    }
    CellHistogram data;
};

// Two colours, the second above the first on every axis: every separating
// position on every axis scores the same, 17,200 + 185,025.
TEST(FindBestCut, TwoColoursTieAtTheLowestSeparatingPosition) {
    Prepared p({Argb(100, 10, 10, 10), Argb(255, 200, 200, 200)});  // cells (17,2,2,2) and (32,26,26,26)
    const Box whole = WholeSpace();
    const Moments sums{130 + 255, 210, 210, 210, 2};
    struct {
        Axis axis;
        int position;
    } expected[] = {{Axis::Alpha, 17}, {Axis::Red, 2}, {Axis::Green, 2}, {Axis::Blue, 2}};
    for (const auto& e : expected) {
        CutResult cut = FindBestCut(p.data, whole, e.axis, 1, 32, sums);
        EXPECT_TRUE(cut.found);
        EXPECT_EQ(cut.position, e.position) << "axis " << int(e.axis);
        EXPECT_EQ(cut.score, 202225.0f);
    }
    CutResult none = FindBestCut(p.data, whole, Axis::Red, 5, 5, sums);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.position, 0);
    EXPECT_EQ(none.score, 0.0f);

    Box box1 = whole, box2;
    ASSERT_TRUE(SplitBox(p.data, box1, box2));
    EXPECT_EQ(box1.high[Axis::Alpha], 17);
    EXPECT_EQ(box2.low[Axis::Alpha], 17);
    EXPECT_EQ(box2.high[Axis::Alpha], 32);
    EXPECT_EQ(box1.high[Axis::Red], 32);
    EXPECT_EQ(box2.low[Axis::Red], 0);
    EXPECT_EQ(box1.volume, 17 * 32 * 32 * 32);
    EXPECT_EQ(box2.volume, 15 * 32 * 32 * 32);

    const std::vector<Box> boxes = PartitionBoxes(p.data, 256);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].high[Axis::Alpha], 17);
    EXPECT_EQ(boxes[1].low[Axis::Alpha], 17);
}

TEST(BoxVariance, HandWorked) {
    Prepared p({Argb(100, 10, 10, 10), Argb(255, 200, 200, 200)});
    Box whole = WholeSpace();
    whole.volume = 32 * 32 * 32 * 32;
    // 202,225 - (385^2 + 3 x 210^2) / 2 = 202,225 - 140,262 (truncated).
    EXPECT_EQ(BoxVariance(p.data, whole), 61963.0f);
    whole.volume = 1;  // a one-cell box is never worth cutting
    EXPECT_EQ(BoxVariance(p.data, whole), 0.0f);
    Prepared none({Argb(0, 1, 2, 3)});
    whole.volume = 32 * 32 * 32 * 32;
    EXPECT_EQ(BoxVariance(none.data, whole), 0.0f);
}

// Two clusters of two colours that are translates of each other: after the
// first cut (on red, worth 344,196 against 308,292 on blue) both boxes have
// variance 2,048, and the lower index is cut first.
TEST(PartitionBoxes, EqualVariancesCutTheLowerIndexFirst) {
    Prepared p({Argb(255, 0, 0, 0), Argb(255, 0, 0, 64), Argb(255, 200, 0, 0), Argb(255, 200, 0, 64)});
    Box box1 = WholeSpace(), box2;
    ASSERT_TRUE(SplitBox(p.data, box1, box2));
    EXPECT_EQ(box1.high[Axis::Red], 1);
    EXPECT_EQ(BoxVariance(p.data, box1), 2048.0f);
    EXPECT_EQ(BoxVariance(p.data, box2), 2048.0f);

    const std::vector<Box> boxes = PartitionBoxes(p.data, 256);
    ASSERT_EQ(boxes.size(), 4u);
    const int expected[4][4] = {
        // redLow, redHigh, blueLow, blueHigh
        {0, 1, 0, 1}, {1, 32, 0, 1}, {0, 1, 1, 32}, {1, 32, 1, 32}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(boxes[k].low[Axis::Red], expected[k][0]) << k;
        EXPECT_EQ(boxes[k].high[Axis::Red], expected[k][1]) << k;
        EXPECT_EQ(boxes[k].low[Axis::Blue], expected[k][2]) << k;
        EXPECT_EQ(boxes[k].high[Axis::Blue], expected[k][3]) << k;
    }
}

TEST(PartitionBoxes, OneCellOrNoCountedPixelGivesTheWholeSpace) {
    const std::vector<std::vector<std::uint32_t>> images = {
        {Argb(255, 16, 40, 90), Argb(255, 23, 47, 95), Argb(255, 20, 44, 91)},  // one cell
        {Argb(0, 200, 10, 10), Argb(1, 5, 90, 30)},                              // nothing counted
    };
    for (const auto& pixels : images) {
        Prepared p(pixels);
        const std::vector<Box> boxes = PartitionBoxes(p.data, 256);
        ASSERT_EQ(boxes.size(), 1u);
        for (Axis axis : {Axis::Alpha, Axis::Red, Axis::Green, Axis::Blue}) {
            EXPECT_EQ(boxes[0].low[axis], 0);
            EXPECT_EQ(boxes[0].high[axis], 32);
        }
    }
}

TEST(PartitionBoxes, ManyColoursStopAt255DisjointNonEmptyBoxes) {
    std::mt19937 rng(5);
    std::vector<std::uint32_t> pixels(4096);
    for (auto& c : pixels) c = rng();
    Prepared p(pixels);
    const std::vector<Box> boxes = PartitionBoxes(p.data, 256);
    ASSERT_EQ(boxes.size(), 255u);
    std::int64_t cells = 0;
    for (const Box& b : boxes) {
        std::int64_t spanned = 1;
        for (Axis axis : {Axis::Alpha, Axis::Red, Axis::Green, Axis::Blue}) spanned *= b.high[axis] - b.low[axis];
        EXPECT_EQ(b.volume, spanned);
        EXPECT_GT(BoxMoments(b, p.data).weight, 0);
        cells += spanned;
    }
    EXPECT_EQ(cells, 32 * 32 * 32 * 32);  // the boxes cover every cell (and, summing to it, overlap nowhere)
}

}  // namespace
