#include "quantizer/cumulative_moments.h"

#include <vector>

#include "platform/threads/parallel.h"

namespace {

constexpr int kSlice = 33 * 33 * 33;  // all alpha, red and green cells of one blue coordinate
constexpr int kGreenStride = 33 * 33;
constexpr int kRedStride = 33;

// The cumulative sum is four running sums, one after the other: along blue
// (the line sum), then green (the row), then red (the plane), then alpha (the
// slice below). Each running sum takes the previous value along its axis
// plus the value the sum before it left, and every value is formed by the
// same additions in the same grouping as a walk with alpha outermost and blue
// innermost, so even the float table comes out bit for bit the same.
//
// The work goes one blue slice at a time so that it stays in cache: the line
// sums of the slice before are kept apart, because the later sums must not
// see them.
template <typename T>
void AccumulateTable(ZeroedArray<T>& table) {
    std::vector<T> lineSums(kSlice);
    for (int blue = 1; blue <= 32; ++blue) {
        T* slice = table.data() + static_cast<std::size_t>(blue) * kSlice;
        for (int j = 0; j < kSlice; ++j) {
            lineSums[j] = lineSums[j] + slice[j];
            slice[j] = lineSums[j];
        }
        for (int green = 1; green <= 32; ++green) {
            T* row = slice + green * kGreenStride;
            const T* below = row - kGreenStride;
            for (int j = 0; j < kGreenStride; ++j) row[j] = below[j] + row[j];
        }
        for (int green = 1; green <= 32; ++green) {
            for (int red = 1; red <= 32; ++red) {
                T* line = slice + green * kGreenStride + red * kRedStride;
                const T* below = line - kRedStride;
                for (int alpha = 0; alpha < 33; ++alpha) line[alpha] = below[alpha] + line[alpha];
            }
        }
        for (int green = 1; green <= 32; ++green) {
            for (int red = 1; red <= 32; ++red) {
                T* line = slice + green * kGreenStride + red * kRedStride;
                for (int alpha = 1; alpha <= 32; ++alpha) line[alpha] = line[alpha - 1] + line[alpha];
            }
        }
    }
}

}  // namespace

// The six tables are independent of each other, so each may go to a thread
// of its own; within a table the order of additions stays the one above.
void ComputeCumulativeMoments(ColorData& colorData, unsigned threads) {
    pigmo::RunTasks(6, threads, [&colorData](std::size_t table) {
        switch (table) {
        case 0: AccumulateTable(colorData.cellCount); break;
        case 1: AccumulateTable(colorData.sumAlpha); break;
        case 2: AccumulateTable(colorData.sumRed); break;
        case 3: AccumulateTable(colorData.sumGreen); break;
        case 4: AccumulateTable(colorData.sumBlue); break;
        default: AccumulateTable(colorData.sumSquares); break;
        }
    });
}
