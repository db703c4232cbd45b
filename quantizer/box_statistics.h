// Sums over a box of cells, read from the cumulative tables with a fixed
// number of lookups. The integer sums are exact.
#pragma once

#include <cstdint>

#include "quantizer/box.h"
#include "quantizer/cell_histogram.h"

namespace pigmo::quantizer {

// The 16-corner sum over the squares in single precision, in its fixed order.
float BoxVolumeFloat(const Box& box, const CellHistogram& histogram);

// One corner of a half of that sum: high or low bound on alpha, red and
// green, and whether it is added or taken away.
struct SquaresCorner {
    bool alphaHigh, redHigh, greenHigh, added;
};

// The corners of each half in the order they are summed, left to right:
// the order is part of the result.
inline constexpr SquaresCorner kUpperCorners[8] = {
    {true, true, true, true},    {true, true, false, false}, {true, false, true, false},  {true, false, false, true},
    {false, true, true, false},  {false, true, false, true}, {false, false, true, true},  {false, false, false, false}};
inline constexpr SquaresCorner kLowerCorners[8] = {
    {true, true, true, true},    {false, true, true, false}, {true, true, false, false},  {false, true, false, true},
    {true, false, true, false},  {false, false, true, true}, {true, false, false, true},  {false, false, false, false}};

template <typename At>
float HalfOfSquares(const Box& box, int blue, const SquaresCorner (&corners)[8], At at) {
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) {
        const SquaresCorner& c = corners[k];
        const float value = at(c.alphaHigh ? box.high[Axis::Alpha] : box.low[Axis::Alpha],
                               c.redHigh ? box.high[Axis::Red] : box.low[Axis::Red],
                               c.greenHigh ? box.high[Axis::Green] : box.low[Axis::Green], blue);
        sum = k == 0 ? value : c.added ? sum + value : sum - value;
    }
    return sum;
}

// That sum with the cumulative squares at (alpha, red, green, blue) read
// by `at`: the half at the high blue bound less the half at the low one.
template <typename At>
float CornerSquares(const Box& box, At at) {
    const float upper = HalfOfSquares(box, box.high[Axis::Blue], kUpperCorners, at);
    const float lower = HalfOfSquares(box, box.low[Axis::Blue], kLowerCorners, at);
    return upper - lower;
}

// The four channel sums and the pixel count of a part of the histogram.
struct Moments {
    std::int64_t alpha = 0;
    std::int64_t red = 0;
    std::int64_t green = 0;
    std::int64_t blue = 0;
    std::int64_t weight = 0;
};

inline Moments operator+(const Moments& a, const Moments& b) {
    return {a.alpha + b.alpha, a.red + b.red, a.green + b.green, a.blue + b.blue, a.weight + b.weight};
}

inline Moments operator-(const Moments& a, const Moments& b) {
    return {a.alpha - b.alpha, a.red - b.red, a.green - b.green, a.blue - b.blue, a.weight - b.weight};
}

// The four channel sums and the count over a box of cells (its volume);
// minus the sums over the cells at or below the box's low bound on `axis`
// (its bottom); and the sums over the cells whose coordinate on `axis` is at
// most `position` (its top), within the box on the other three axes.
Moments BoxMoments(const Box& box, const CellHistogram& histogram);
Moments BoxBottomMoments(const Box& box, Axis axis, const CellHistogram& histogram);
Moments BoxTopMoments(const Box& box, Axis axis, std::uint8_t position, const CellHistogram& histogram);

}  // namespace pigmo::quantizer
