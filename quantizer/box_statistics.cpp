#include "quantizer/box_statistics.h"

#include "quantizer/color_data.h"

namespace {

// The box's bounds on one axis.
struct Bounds {
    int low;
    int high;
};

Bounds BoundsOf(const Box& box, Axis axis) {
    switch (axis) {
    case Axis::Alpha: return {box.alphaLow, box.alphaHigh};
    case Axis::Red: return {box.redLow, box.redHigh};
    case Axis::Green: return {box.greenLow, box.greenHigh};
    case Axis::Blue: break;
    }
    return {box.blueLow, box.blueHigh};
}

// Coordinates indexed by Axis value: blue, green, red, alpha.
int IndexOf(const int (&coordinate)[4]) {
    return CellIndex(coordinate[3], coordinate[2], coordinate[1], coordinate[0]);
}

// The signed sum over the corners of the box on every axis but `fixedAxis`,
// which is held at `fixedValue`; with no fixed axis, all 16 corners. A
// corner counts negative when an odd number of its coordinates are low.
template <typename T>
std::int64_t CornerSum(const Box& box, const ZeroedArray<T>& table, int fixedAxis, int fixedValue) {
    std::int64_t sum = 0;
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
            const Bounds bounds = BoundsOf(box, static_cast<Axis>(axis));
            coordinate[axis] = low ? bounds.low : bounds.high;
            lows += low;
        }
        if (skip) continue;
        const std::int64_t value = table[IndexOf(coordinate)];
        sum += (lows % 2 == 0) ? value : -value;
    }
    return sum;
}

template <typename T>
std::int64_t Volume(const Box& box, const ZeroedArray<T>& table) {
    return CornerSum(box, table, -1, 0);
}

template <typename T>
std::int64_t Bottom(const Box& box, Axis axis, const ZeroedArray<T>& table) {
    return -CornerSum(box, table, static_cast<int>(axis), BoundsOf(box, axis).low);
}

template <typename T>
std::int64_t Top(const Box& box, Axis axis, std::uint8_t position, const ZeroedArray<T>& table) {
    return CornerSum(box, table, static_cast<int>(axis), position);
}

}  // namespace

std::int64_t BoxVolume(const Box& box, const ZeroedArray<std::int32_t>& table) { return Volume(box, table); }
std::int64_t BoxVolume(const Box& box, const ZeroedArray<std::int64_t>& table) { return Volume(box, table); }

std::int64_t BoxBottom(const Box& box, Axis axis, const ZeroedArray<std::int32_t>& table) {
    return Bottom(box, axis, table);
}
std::int64_t BoxBottom(const Box& box, Axis axis, const ZeroedArray<std::int64_t>& table) {
    return Bottom(box, axis, table);
}

std::int64_t BoxTop(const Box& box, Axis axis, std::uint8_t position, const ZeroedArray<std::int32_t>& table) {
    return Top(box, axis, position, table);
}
std::int64_t BoxTop(const Box& box, Axis axis, std::uint8_t position, const ZeroedArray<std::int64_t>& table) {
    return Top(box, axis, position, table);
}

float BoxVolumeFloat(const Box& box, const ZeroedArray<float>& table) {
    const int aH = box.alphaHigh, aL = box.alphaLow;
    const int rH = box.redHigh, rL = box.redLow;
    const int gH = box.greenHigh, gL = box.greenLow;
    auto at = [&](int a, int r, int g, int b) { return table[CellIndex(a, r, g, b)]; };

    // Each half is summed left to right in this order; the order is part of the result.
    const int bH = box.blueHigh;
    float upper = at(aH, rH, gH, bH);
    upper = upper - at(aH, rH, gL, bH);
    upper = upper - at(aH, rL, gH, bH);
    upper = upper + at(aH, rL, gL, bH);
    upper = upper - at(aL, rH, gH, bH);
    upper = upper + at(aL, rH, gL, bH);
    upper = upper + at(aL, rL, gH, bH);
    upper = upper - at(aL, rL, gL, bH);

    const int bL = box.blueLow;
    float lower = at(aH, rH, gH, bL);
    lower = lower - at(aL, rH, gH, bL);
    lower = lower - at(aH, rH, gL, bL);
    lower = lower + at(aL, rH, gL, bL);
    lower = lower - at(aH, rL, gH, bL);
    lower = lower + at(aL, rL, gH, bL);
    lower = lower + at(aH, rL, gL, bL);
    lower = lower - at(aL, rL, gL, bL);

    return upper - lower;
}
