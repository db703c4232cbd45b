// A plain, deliberately slow quantizer written step by step from the rules,
// with nothing shared with the real one: its own tables, loops and searches.
// The real quantizer is compared against it bit for bit.
//
// Two arithmetic modes: Exact (saturating adjusted alpha, exact 64-bit sums,
// exact 128-bit squares and quotients, float(double(x)) conversions, palette
// alpha the rounded mean of the pixels' own alpha) is what the product does; Wrapping32 (8-bit adjusted alpha, every integer modulo
// 2^32, float(int32) conversions) is the older arithmetic, kept to show that
// the two agree wherever nothing leaves the signed 32-bit range.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

enum class Arithmetic { Exact, Wrapping32 };

// Bounds indexed by axis: 0 blue, 1 green, 2 red, 3 alpha. low exclusive,
// high inclusive.
struct RefBox {
    int low[4] = {0, 0, 0, 0};
    int high[4] = {0, 0, 0, 0};
    int volume = 0;
};

struct RefResult {
    std::vector<std::uint32_t> pixels;     // listed pixels, adjusted alpha when counted
    std::vector<std::uint32_t> cells;      // packed cell coordinates
    std::vector<RefBox> boxes;
    std::uint32_t colorCount = 0;
    std::vector<std::uint32_t> boxColors;
    std::vector<std::int32_t> indices;     // -1 for transparent
    std::vector<std::uint32_t> palette;    // colorCount + 1 entries
    std::vector<std::uint8_t> bytes;       // the byte written for each pixel
};

// `argb` holds width * height packed pixels in scan order.
RefResult Quantize(const std::vector<std::uint32_t>& argb, int width, int height, int alphaThreshold,
                   Arithmetic mode = Arithmetic::Exact);

std::uint8_t AdjustAlpha(std::uint8_t alpha, Arithmetic mode);

// Rounds to the nearest double, ties to even, without relying on the
// compiler's 128-bit conversion.
double ToDouble(unsigned __int128 value);
// float(double(value)).
float ToFloat(unsigned __int128 value);

// The score of a cut and the variance of a box from their sums, in the given
// arithmetic. Both weights (hW, wholeW - hW; W) must be positive.
float CutScore(std::int64_t hA, std::int64_t hR, std::int64_t hG, std::int64_t hB, std::int64_t hW,
               std::int64_t wholeA, std::int64_t wholeR, std::int64_t wholeG, std::int64_t wholeB,
               std::int64_t wholeW, Arithmetic mode);
float Variance(float boxSquares, std::int64_t A, std::int64_t R, std::int64_t G, std::int64_t B, std::int64_t W,
               Arithmetic mode);

}  // namespace reference
