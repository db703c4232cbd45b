// Sums over a box of cells, from the cumulative tables.
#include "quantizer/box_statistics.h"

namespace pigmo::quantizer {

namespace {

// Coordinates indexed by Axis value: blue, green, red, alpha.
int IndexOf(const int (&coordinate)[4]) {
    return CellIndex(coordinate[3], coordinate[2], coordinate[1], coordinate[0]);
}

// The signed sum of `read(cell)` over the corners of the box on every axis
// but `fixedAxis`, which is held at `fixedValue`; with no fixed axis, all 16
// corners. A corner counts negative when an odd number of its coordinates
// are low.
template <typename Value, typename Read>
Value CornerSum(const Box& box, int fixedAxis, int fixedValue, Read read) {
    Value sum{};
    for (int corner = 0; corner < 16; ++corner) {
        int coordinate[4];
        int lows = 0;
        bool skip = false;
        for (int axis = 0; axis < 4; ++axis) {
            const bool low = (corner >> axis) & 1;
            if (axis == fixedAxis) {
                if (low) skip = true;  // each free-axis corner is visited once
                coordinate[axis] = fixedValue;
                continue;
            }
            const Axis a = static_cast<Axis>(axis);
            coordinate[axis] = low ? box.low[a] : box.high[a];
            lows += low;
        }
        if (skip) continue;
        const Value value = read(IndexOf(coordinate));
        sum = (lows % 2 == 0) ? sum + value : sum - value;
    }
    return sum;
}

// The five moments the boxes' means need, read from one cell.
auto AllMomentsOf(const CellHistogram& histogram) {
    return [&histogram](int cell) {
        const CellMoments& m = histogram.At(cell);
        return Moments{m.alpha, m.red, m.green, m.blue, m.count};
    };
}

template <typename Value, typename Read>
Value Volume(const Box& box, Read read) {
    return CornerSum<Value>(box, -1, 0, read);
}

template <typename Value, typename Read>
Value Bottom(const Box& box, Axis axis, Read read) {
    return Value{} - CornerSum<Value>(box, static_cast<int>(axis), box.low[axis], read);
}

template <typename Value, typename Read>
Value Top(const Box& box, Axis axis, std::uint8_t position, Read read) {
    return CornerSum<Value>(box, static_cast<int>(axis), position, read);
}

}  // namespace

float BoxVolumeFloat(const Box& box, const CellHistogram& histogram) {
    return CornerSquares(box, [&](int a, int r, int g, int b) { return histogram.At(CellIndex(a, r, g, b)).squares; });
}

Moments BoxMoments(const Box& box, const CellHistogram& histogram) {
    return Volume<Moments>(box, AllMomentsOf(histogram));
}

Moments BoxBottomMoments(const Box& box, Axis axis, const CellHistogram& histogram) {
    return Bottom<Moments>(box, axis, AllMomentsOf(histogram));
}

Moments BoxTopMoments(const Box& box, Axis axis, std::uint8_t position, const CellHistogram& histogram) {
    return Top<Moments>(box, axis, position, AllMomentsOf(histogram));
}

}  // namespace pigmo::quantizer
