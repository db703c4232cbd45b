// The cumulative pass must form every float sum in the walk's own grouping,
// on any number of threads: line sums along blue, then rows, then planes,
// then the slice below. Random fractional values of mixed size make any
// other grouping round differently.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/cell_histogram.h"
#include "quantizer/cumulative_moments.h"

using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::CellIndex;
using pigmo::quantizer::ComputeCumulativeMoments;
using pigmo::quantizer::kCellsPerTable;

namespace {

// The walk as written: alpha outermost, blue innermost.
std::vector<float> WalkedCumulative(const std::vector<float>& values) {
    std::vector<float> table = values;
    std::vector<float> plane(33 * 33 * 33);
    std::vector<float> row(33);
    for (int a = 1; a <= 32; ++a) {
        std::fill(plane.begin(), plane.end(), 0.0f);
        for (int r = 1; r <= 32; ++r) {
            std::fill(row.begin(), row.end(), 0.0f);
            for (int g = 1; g <= 32; ++g) {
                float line = 0.0f;
                for (int b = 1; b <= 32; ++b) {
                    const int i = CellIndex(a, r, g, b);
                    const int p = r * 1089 + g * 33 + b;
                    line = line + table[i];
                    row[b] = row[b] + line;
                    plane[p] = plane[p - 1089] + row[b];
                    table[i] = table[i - 1] + plane[p];
                }
            }
        }
    }
    return table;
}

TEST(CumulativeMoments, FloatSumsFollowTheWalksGrouping) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    std::uniform_int_distribution<int> magnitude(0, 20);
    std::vector<float> values(kCellsPerTable, 0.0f);
    for (int a = 1; a <= 32; ++a)
        for (int r = 1; r <= 32; ++r)
            for (int g = 1; g <= 32; ++g)
                for (int b = 1; b <= 32; ++b) {
                    const float v = fraction(rng) * static_cast<float>(1 << magnitude(rng));
                    values[CellIndex(a, r, g, b)] = v;
                }
    const std::vector<float> expected = WalkedCumulative(values);
    for (unsigned threads : {1u, 2u, 5u, 16u}) {
        SCOPED_TRACE(threads);
        CellHistogram data(1, 1);
        for (int i = 0; i < kCellsPerTable; ++i) data.cells[i].squares = values[i];
        ComputeCumulativeMoments(data, threads);
        int mismatches = 0;
        for (int i = 0; i < kCellsPerTable; ++i)
            mismatches += std::memcmp(&expected[i], &data.cells[i].squares, sizeof(float)) != 0;
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
