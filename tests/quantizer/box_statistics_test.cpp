// The cumulative pass and the box sums read from it, against sums taken cell
// by cell from the histogram before accumulation.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/box_statistics.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/histogram.h"
#include "test_pixels.h"

using pigmo::quantizer::Axis;
using pigmo::quantizer::Box;
using pigmo::quantizer::BoxBottomMoments;
using pigmo::quantizer::BoxMoments;
using pigmo::quantizer::BoxTopMoments;
using pigmo::quantizer::BoxVolumeFloat;
using pigmo::quantizer::BuildHistogram;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::CellIndex;
using pigmo::quantizer::CellMoments;
using pigmo::quantizer::ComputeCumulativeMoments;

namespace {

constexpr Axis kAxes[] = {Axis::Blue, Axis::Green, Axis::Red, Axis::Alpha};

// For every p from 0 to 32, the sum of the per-cell values over the box's
// cells whose coordinate on `axis` is at most p: each slice of the box on
// that axis summed once, cell by cell, then a running total over the slices.
template <typename T>
std::array<T, 33> DirectSumsUpTo(const std::vector<T>& cells, const Box& box, Axis axis) {
    std::array<T, 33> sums{};
    const auto& low = box.low.values;
    const auto& high = box.high.values;
    int c[4];  // blue, green, red, alpha, as Axis numbers them
    for (c[3] = low[3] + 1; c[3] <= high[3]; ++c[3])
        for (c[2] = low[2] + 1; c[2] <= high[2]; ++c[2])
            for (c[1] = low[1] + 1; c[1] <= high[1]; ++c[1])
                for (c[0] = low[0] + 1; c[0] <= high[0]; ++c[0])
                    sums[c[static_cast<int>(axis)]] += cells[CellIndex(c[3], c[2], c[1], c[0])];
    for (int p = 1; p < 33; ++p) sums[p] += sums[p - 1];
    return sums;
}

// One moment of every cell, as a table of its own.
template <typename T>
std::vector<T> Column(const CellHistogram& data, T CellMoments::*moment) {
    std::vector<T> column;
    for (const CellMoments& cell : data.cells) column.push_back(cell.*moment);
    return column;
}

template <typename T>
T DirectBoxSum(const std::vector<T>& cells, const Box& box) {
    return DirectSumsUpTo(cells, box, Axis::Blue)[box.high[Axis::Blue]];
}

Box MakeBox(int aL, int aH, int rL, int rH, int gL, int gH, int bL, int bH) {
    Box b;
    const int bounds[4][2] = {{bL, bH}, {gL, gH}, {rL, rH}, {aL, aH}};
    for (Axis axis : kAxes) {
        b.low[axis] = static_cast<std::uint8_t>(bounds[static_cast<int>(axis)][0]);
        b.high[axis] = static_cast<std::uint8_t>(bounds[static_cast<int>(axis)][1]);
    }
    return b;
}

TEST(CumulativeMoments, SinglePixelFillsEveryCellAtOrAboveIt) {
    const std::vector<std::uint32_t> pixel = {Argb(100, 60, 200, 17)};  // cell (17, 8, 26, 3)
    CellHistogram data(1, 1);
    BuildHistogram(data, RowsOf(pixel, 1, 1), 1);
    ComputeCumulativeMoments(data);
    int mismatches = 0;
    for (int a = 0; a < 33; ++a)
        for (int r = 0; r < 33; ++r)
            for (int g = 0; g < 33; ++g)
                for (int b = 0; b < 33; ++b) {
                    const bool above = a >= 17 && r >= 8 && g >= 26 && b >= 3;
                    const int i = CellIndex(a, r, g, b);
                    mismatches += data.cells[i].count != (above ? 1 : 0);
                    mismatches += data.cells[i].red != (above ? 60 : 0);
                    mismatches += data.cells[i].alpha != (above ? 130 : 0);
                    mismatches += data.cells[i].squares != (above ? 3600.0f + 40000 + 16900 + 289 : 0.0f);
                }
    EXPECT_EQ(mismatches, 0);
}

// Random pixels with small channels, so that every float partial sum of
// the squares is an exact integer and the float box sums can be compared too.
class BoxSums : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> channel(0, 200), alpha(2, 150);
        std::vector<std::uint32_t> pixels;
        for (int k = 0; k < 60; ++k) pixels.push_back(Argb(alpha(rng), channel(rng), channel(rng), channel(rng)));
        BuildHistogram(data, RowsOf(pixels, 12, 5), 1);
        count = Column(data, &CellMoments::count);
        red = Column(data, &CellMoments::red);
        alphaSum = Column(data, &CellMoments::alpha);
        squares = Column(data, &CellMoments::squares);
        ComputeCumulativeMoments(data);
    }

    CellHistogram data{12, 5};
    std::vector<std::int32_t> count;
    std::vector<std::int64_t> red, alphaSum;
    std::vector<float> squares;
};

TEST_F(BoxSums, AgreeWithCellByCellSums) {
    const Box boxes[] = {
        MakeBox(0, 32, 0, 32, 0, 32, 0, 32), MakeBox(3, 20, 5, 31, 2, 17, 9, 32), MakeBox(1, 32, 12, 25, 0, 30, 4, 11),
        MakeBox(7, 8, 0, 32, 3, 28, 0, 32),  MakeBox(2, 19, 10, 26, 6, 25, 12, 29),
    };
    for (const Box& box : boxes) {
        SCOPED_TRACE(::testing::Message() << int(box.low[Axis::Alpha]) << "," << int(box.low[Axis::Red]) << ","
                                          << int(box.low[Axis::Green]) << "," << int(box.low[Axis::Blue]));
        ASSERT_GT(DirectBoxSum(count, box), 0) << "the fixture should put pixels in every box";
        EXPECT_EQ(BoxMoments(box, data).weight, DirectBoxSum(count, box));
        EXPECT_EQ(BoxMoments(box, data).red, DirectBoxSum(red, box));
        EXPECT_EQ(BoxMoments(box, data).alpha, DirectBoxSum(alphaSum, box));
        EXPECT_EQ(BoxVolumeFloat(box, data), DirectBoxSum(squares, box));
        for (Axis axis : kAxes) {
            const auto countUpTo = DirectSumsUpTo(count, box, axis);
            const auto redUpTo = DirectSumsUpTo(red, box, axis);
            for (int p = box.low[axis]; p <= box.high[axis]; ++p) {
                const auto position = static_cast<std::uint8_t>(p);
                EXPECT_EQ(BoxTopMoments(box, axis, position, data).weight + BoxBottomMoments(box, axis, data).weight,
                          countUpTo[p])
                    << "axis " << int(axis) << " position " << p;
                EXPECT_EQ(BoxTopMoments(box, axis, position, data).red + BoxBottomMoments(box, axis, data).red, redUpTo[p])
                    << "axis " << int(axis) << " position " << p;
            }
        }
    }
}

TEST_F(BoxSums, EmptyBoxAndWholeBoxFaces) {
    const Box flat = MakeBox(4, 30, 9, 9, 0, 32, 0, 32);  // no cell on red
    EXPECT_EQ(BoxMoments(flat, data).weight, 0);
    EXPECT_EQ(BoxMoments(flat, data).red, 0);
    const Box whole = MakeBox(0, 32, 0, 32, 0, 32, 0, 32);
    EXPECT_EQ(BoxMoments(whole, data).weight, 60);
    for (Axis axis : {Axis::Blue, Axis::Green, Axis::Red, Axis::Alpha}) {
        EXPECT_EQ(BoxBottomMoments(whole, axis, data).weight, 0);
        EXPECT_EQ(BoxTopMoments(whole, axis, 0, data).red, 0);
        EXPECT_EQ(BoxTopMoments(whole, axis, 32, data).red, BoxMoments(whole, data).red);
    }
}

// Sums far above 2^31 and 2^32, placed straight into the cells:
// a 3000 x 3000 white page in its cell, and a channel sum beyond 2^33.
TEST(BoxSumsLarge, StayExact) {
    CellHistogram data(0, 0);
    const int white = CellIndex(32, 32, 32, 32), low = CellIndex(5, 7, 9, 11);
    data.cells[white].count = 9'000'000;
    data.cells[white].alpha = 255LL * 9'000'000;  // 2,295,000,000
    data.cells[white].red = 255LL * 9'000'000;
    data.cells[low].count = 1;
    data.cells[low].red = (1LL << 33) + 7;
    ComputeCumulativeMoments(data);

    const Box whole = MakeBox(0, 32, 0, 32, 0, 32, 0, 32);
    EXPECT_EQ(BoxMoments(whole, data).weight, 9'000'001);
    EXPECT_EQ(BoxMoments(whole, data).alpha, 2'295'000'000LL);
    EXPECT_EQ(BoxMoments(whole, data).red, 2'295'000'000LL + (1LL << 33) + 7);
    const Box upper = MakeBox(20, 32, 20, 32, 31, 32, 30, 32);
    EXPECT_EQ(BoxMoments(upper, data).red, 2'295'000'000LL);
    const Box lowerCorner = MakeBox(4, 5, 6, 7, 8, 9, 10, 11);
    EXPECT_EQ(BoxMoments(lowerCorner, data).red, (1LL << 33) + 7);
    // The lower part of the whole box up to red 7 holds only the low cell.
    EXPECT_EQ(BoxTopMoments(whole, Axis::Red, 7, data).red + BoxBottomMoments(whole, Axis::Red, data).red,
              (1LL << 33) + 7);
    EXPECT_EQ(BoxTopMoments(upper, Axis::Alpha, 32, data).alpha + BoxBottomMoments(upper, Axis::Alpha, data).alpha,
              2'295'000'000LL);
}

}  // namespace
