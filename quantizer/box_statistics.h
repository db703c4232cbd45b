// Sums over a box of cells, read from the cumulative tables with a fixed
// number of lookups. The integer sums are exact.
#pragma once

#include <cstdint>

#include "quantizer/box.h"
#include "quantizer/color_data.h"

// One moment of the cells, chosen by member: &CellMoments::count, ::red, ...
using CountMoment = std::int32_t CellMoments::*;
using SumMoment = std::int64_t CellMoments::*;

std::int64_t BoxVolume(const Box& box, const ColorData& colorData, CountMoment moment);
std::int64_t BoxVolume(const Box& box, const ColorData& colorData, SumMoment moment);

// The 16-corner sum over the squares in single precision, in its fixed order.
float BoxVolumeFloat(const Box& box, const ColorData& colorData);

// That sum with the cumulative squares at (alpha, red, green, blue) read
// by `at`: each half is summed left to right in this order, and the order is
// part of the result.
template <typename At>
float CornerSquares(const Box& box, At at) {
    const int aH = box.high[Axis::Alpha], aL = box.low[Axis::Alpha];
    const int rH = box.high[Axis::Red], rL = box.low[Axis::Red];
    const int gH = box.high[Axis::Green], gL = box.low[Axis::Green];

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

// Minus the sum over the cells at or below the box's low bound on `axis`,
// within the box on the other three axes.
std::int64_t BoxBottom(const Box& box, Axis axis, const ColorData& colorData, CountMoment moment);
std::int64_t BoxBottom(const Box& box, Axis axis, const ColorData& colorData, SumMoment moment);

// The sum over the cells whose coordinate on `axis` is at most `position`,
// within the box on the other three axes.
std::int64_t BoxTop(const Box& box, Axis axis, std::uint8_t position, const ColorData& colorData, CountMoment moment);
std::int64_t BoxTop(const Box& box, Axis axis, std::uint8_t position, const ColorData& colorData, SumMoment moment);

// The four channel sums and the pixel count of a part of the histogram.
struct Moments {
    std::int64_t alpha = 0;
    std::int64_t red = 0;
    std::int64_t green = 0;
    std::int64_t blue = 0;
    std::int64_t weight = 0;
};

Moments operator+(const Moments& a, const Moments& b);
Moments operator-(const Moments& a, const Moments& b);

// BoxVolume, BoxBottom and BoxTop over the four channel sums and the count
// at once.
Moments BoxMoments(const Box& box, const ColorData& colorData);
Moments BoxBottomMoments(const Box& box, Axis axis, const ColorData& colorData);
Moments BoxTopMoments(const Box& box, Axis axis, std::uint8_t position, const ColorData& colorData);
