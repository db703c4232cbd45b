// The list of occupied cells stands in for the dense tables: the same cells
// with the same moments, and box sums equal bit for bit, float squares
// included, for boxes of every shape.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/cell_histogram.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/histogram.h"
#include "quantizer/occupied_cells.h"
#include "test_pixels.h"

using pigmo::quantizer::Axis;
using pigmo::quantizer::Box;
using pigmo::quantizer::BuildHistogram;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::CellIndex;
using pigmo::quantizer::CellMoments;
using pigmo::quantizer::ComputeCumulativeMoments;
using pigmo::quantizer::CountOccupiedCells;
using pigmo::quantizer::DenseBoxSums;
using pigmo::quantizer::LowerSums;
using pigmo::quantizer::Moments;
using pigmo::quantizer::OccupiedBoxSums;
using pigmo::quantizer::OccupiedCell;
using pigmo::quantizer::PixelRows;
using pigmo::quantizer::WholeSpace;

namespace {

// Both counting routes are given this one value. If they got different ones they would skip
// different pixels, and the cells could not match.
constexpr int kThreshold = 1;  // the console tool's

// Colours drawn from a pool, with translucent ones, so that cells hold
// several pixels whose float squares must add up in scan order.
std::vector<std::uint32_t> PooledPixels(std::mt19937& rng, int count, int distinct) {
    std::uniform_int_distribution<std::uint32_t> any;
    std::vector<std::uint32_t> pool(static_cast<std::size_t>(distinct));
    for (auto& c : pool) c = any(rng);
    // The range includes both ends, so distinct must be at least 1: with 0 it would run from 0 to
    // -1, which the distribution does not accept.
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(count));
    for (auto& p : pixels) p = pool[static_cast<std::size_t>(pick(rng))];
    return pixels;
}

// The result points into the vector's storage, so the vector must outlive it and keep its size.
// The width must not be zero, and pixels after the last full row are dropped by the division.
PixelRows RowsOver(const std::vector<std::uint32_t>& pixels, std::uint32_t width) {
    PixelRows rows;
    rows.first = reinterpret_cast<const std::uint8_t*>(pixels.data());  // little-endian ARGB is BGRA
    rows.step = static_cast<std::ptrdiff_t>(4 * width);
    rows.width = width;
    rows.height = static_cast<std::uint32_t>(pixels.size() / width);
    return rows;
}

// Compares bits, not values, so 0.0 and -0.0 count as different and a rounding difference in the
// last bit fails.
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameMoments(const Moments& a, const Moments& b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue && a.weight == b.weight;
}

// Sets the bounds only, not the volume. Draws of 20 and 5 become low 5 and high 20. Equal draws
// are kept, so some boxes are empty.
Box RandomBox(std::mt19937& rng) {
    std::uniform_int_distribution<int> bound(0, 32);
    Box box;
    for (Axis axis : {Axis::Blue, Axis::Green, Axis::Red, Axis::Alpha}) {
        int a = bound(rng), b = bound(rng);
        if (a > b) std::swap(a, b);
        box.low[axis] = static_cast<std::uint8_t>(a);
        box.high[axis] = static_cast<std::uint8_t>(b);
    }
    return box;
}

// The occupied cells inside a box, counted the plain way.
std::size_t CellsInside(const std::vector<OccupiedCell>& cells, const Box& box) {
    std::size_t inside = 0;
    for (const OccupiedCell& cell : cells) {
        // Low is exclusive and high inclusive: low 2 and high 5 take in 3, 4 and 5. An axis with
        // low equal to high therefore empties the whole box.
        bool in = true;
        for (Axis axis : {Axis::Blue, Axis::Green, Axis::Red, Axis::Alpha})
            in = in && cell.at[axis] > box.low[axis] && cell.at[axis] <= box.high[axis];
        inside += in;
    }
    return inside;
}

void ExpectSameCellsAndSums(const std::vector<std::uint32_t>& pixels, std::uint32_t width, std::mt19937& rng) {
    const PixelRows rows = RowsOver(pixels, width);
    const std::uint32_t height = rows.height;

    std::vector<OccupiedCell> cells;
    // Each colour falls in one cell, so the callers' pools of 300 and 6000 colours stay below this
    // cap.
    ASSERT_TRUE(CountOccupiedCells(rows, kThreshold, 8192, cells));
    CellHistogram dense(width, height);
    BuildHistogram(dense, rows, kThreshold);
    std::size_t nonEmpty = 0;
    for (const CellMoments& m : dense.cells) nonEmpty += m.count != 0;
    // The loop below goes only from the list to the table, so it would not notice an occupied cell
    // absent from the list. The equal counts cover that.
    ASSERT_EQ(cells.size(), nonEmpty);
    for (const OccupiedCell& cell : cells) {
        const CellMoments& m = dense.cells[CellIndex(cell.at[Axis::Alpha], cell.at[Axis::Red], cell.at[Axis::Green],
                                                     cell.at[Axis::Blue])];
        ASSERT_TRUE(SameMoments(cell.sums, Moments{m.alpha, m.red, m.green, m.blue, m.count}));
        ASSERT_TRUE(SameFloat(cell.squares, m.squares));
    }

    // The cell-by-cell checks have to come before this call, which accumulates the table for
    // DenseBoxSums.
    ComputeCumulativeMoments(dense);
    const DenseBoxSums fromTable(dense);
    const OccupiedBoxSums fromList(cells);
    std::vector<Box> boxes = {WholeSpace()};
    for (int k = 0; k < 3000; ++k) boxes.push_back(RandomBox(rng));
    for (const Box& box : boxes) {
        ASSERT_TRUE(SameMoments(fromList.Whole(box), fromTable.Whole(box)));
        ASSERT_TRUE(SameFloat(fromList.Squares(box), fromTable.Squares(box)));
        // Exact in both directions: a box with no cell or just one has nothing to separate.
        ASSERT_EQ(fromList.MayCut(box), CellsInside(cells, box) > 1);
        for (Axis axis : {Axis::Blue, Axis::Green, Axis::Red, Axis::Alpha}) {
            LowerSums a{}, b{};
            fromList.Lower(box, axis, a);
            fromTable.Lower(box, axis, b);
            // Only positions strictly between the bounds are compared: low 3 and high 6 check 4
            // and 5. A box one plane thick checks none.
            for (int p = box.low[axis] + 1; p < box.high[axis]; ++p)
                ASSERT_TRUE(SameMoments(a[static_cast<std::size_t>(p)], b[static_cast<std::size_t>(p)])) << p;
        }
    }
}

// Translucent colours spread the cells over many alpha planes; opaque ones
// put thousands of cells in one plane.
TEST(OccupiedCells, SameCellsAndSumsAsTheDenseTables) {
    // The fixed seed repeats the same pixels and boxes on every run. Both calls share the
    // generator, so an extra draw changes everything after it.
    std::mt19937 rng(77);
    ExpectSameCellsAndSums(PooledPixels(rng, 60 * 40, 300), 60, rng);
    std::vector<std::uint32_t> opaque = PooledPixels(rng, 100 * 80, 6000);
    for (std::uint32_t& p : opaque) p |= 0xFF000000u;
    ExpectSameCellsAndSums(opaque, 100, rng);
}

TEST(OccupiedCells, RefusedPastTheMostCellsAndEmptyForUnreadableRows) {
    // The two blacks share a cell and the pixel of alpha 0 is not counted, which leaves three
    // cells: one more than the first cap, exactly the second.
    const std::vector<std::uint32_t> pixels = {Argb(255, 0, 0, 0), Argb(255, 0, 0, 0), Argb(255, 100, 0, 0),
                                               Argb(0, 200, 0, 0), Argb(255, 0, 0, 200)};
    std::vector<OccupiedCell> cells;
    EXPECT_FALSE(CountOccupiedCells(RowsOver(pixels, 5), kThreshold, 2, cells));
    ASSERT_TRUE(CountOccupiedCells(RowsOver(pixels, 5), kThreshold, 3, cells));
    // Alpha slowest: the three cells share alpha 32, so red, then blue, order them.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].sums.weight, 2);
    EXPECT_EQ(cells[0].at[Axis::Blue], 1);
    // Cells are 8 values wide and numbered from 1: blue 200 gives 200 / 8 + 1 = 26, and red 100
    // gives 12 + 1 = 13.
    EXPECT_EQ(cells[1].at[Axis::Blue], 26);
    EXPECT_EQ(cells[2].at[Axis::Red], 13);
    // The list still holds three cells here, so the call must clear it as well as succeed.
    EXPECT_TRUE(CountOccupiedCells(PixelRows{}, kThreshold, 3, cells));
    EXPECT_TRUE(cells.empty());
}

}  // namespace
