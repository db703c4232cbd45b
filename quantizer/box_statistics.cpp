#include "quantizer/box_statistics.h"

namespace {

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
            const Axis a = static_cast<Axis>(axis);
            coordinate[axis] = low ? box.low[a] : box.high[a];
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
    return -CornerSum(box, table, static_cast<int>(axis), box.low[axis]);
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
    const int aH = box.high[Axis::Alpha], aL = box.low[Axis::Alpha];
    const int rH = box.high[Axis::Red], rL = box.low[Axis::Red];
    const int gH = box.high[Axis::Green], gL = box.low[Axis::Green];
    auto at = [&](int a, int r, int g, int b) { return table[CellIndex(a, r, g, b)]; };

    // Each half is summed left to right in this order; the order is part of the result.
    const int bH = box.high[Axis::Blue];
    float upper = at(aH, rH, gH, bH);
    upper = upper - at(aH, rH, gL, bH);
    upper = upper - at(aH, rL, gH, bH);
    upper = upper + at(aH, rL, gL, bH);
    upper = upper - at(aL, rH, gH, bH);
    upper = upper + at(aL, rH, gL, bH);
    upper = upper + at(aL, rL, gH, bH);
    upper = upper - at(aL, rL, gL, bH);

    const int bL = box.low[Axis::Blue];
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

Moments operator+(const Moments& a, const Moments& b) {
    return {a.alpha + b.alpha, a.red + b.red, a.green + b.green, a.blue + b.blue, a.weight + b.weight};
}

Moments operator-(const Moments& a, const Moments& b) {
    return {a.alpha - b.alpha, a.red - b.red, a.green - b.green, a.blue - b.blue, a.weight - b.weight};
}

Moments BoxMoments(const Box& box, const ColorData& colorData) {
    return {Volume(box, colorData.sumAlpha), Volume(box, colorData.sumRed), Volume(box, colorData.sumGreen),
            Volume(box, colorData.sumBlue), Volume(box, colorData.cellCount)};
}

Moments BoxBottomMoments(const Box& box, Axis axis, const ColorData& colorData) {
    return {Bottom(box, axis, colorData.sumAlpha), Bottom(box, axis, colorData.sumRed),
            Bottom(box, axis, colorData.sumGreen), Bottom(box, axis, colorData.sumBlue),
            Bottom(box, axis, colorData.cellCount)};
}

Moments BoxTopMoments(const Box& box, Axis axis, std::uint8_t position, const ColorData& colorData) {
    return {Top(box, axis, position, colorData.sumAlpha), Top(box, axis, position, colorData.sumRed),
            Top(box, axis, position, colorData.sumGreen), Top(box, axis, position, colorData.sumBlue),
            Top(box, axis, position, colorData.cellCount)};
}
