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
