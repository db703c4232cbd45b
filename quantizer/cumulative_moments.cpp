#include "quantizer/cumulative_moments.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kPlaneSize = 33 * 33 * 33;
constexpr int PlaneIndex(int red, int green, int blue) { return red * 1089 + green * 33 + blue; }

// The running sums along blue, then green and blue, then red, green and
// blue within one alpha slice, added to the slice below. The grouping is
// fixed: the float table's results depend on it.
template <typename T>
void AccumulateTable(std::vector<T>& table) {
    std::vector<T> plane(kPlaneSize);
    std::array<T, 33> row{};
    for (int alpha = 1; alpha <= 32; ++alpha) {
        std::fill(plane.begin(), plane.end(), T{});
        for (int red = 1; red <= 32; ++red) {
            row.fill(T{});
            for (int green = 1; green <= 32; ++green) {
                T line{};
                for (int blue = 1; blue <= 32; ++blue) {
                    const int i = CellIndex(alpha, red, green, blue);
                    const int p = PlaneIndex(red, green, blue);
                    line = line + table[i];
                    row[blue] = row[blue] + line;
                    plane[p] = plane[p - 1089] + row[blue];
                    table[i] = table[i - 1] + plane[p];
                }
            }
        }
    }
}

}  // namespace

void ComputeCumulativeMoments(ColorData& colorData) {
    AccumulateTable(colorData.cellCount);
    AccumulateTable(colorData.sumAlpha);
    AccumulateTable(colorData.sumRed);
    AccumulateTable(colorData.sumGreen);
    AccumulateTable(colorData.sumBlue);
    AccumulateTable(colorData.sumSquares);
}
