// Splits the histogram into at most colorCount - 1 boxes, always cutting the
// box of largest variance where the cut reduces variance most.
#pragma once

#include <cstdint>
#include <vector>

#include "quantizer/box.h"
#include "quantizer/color_data.h"

struct CutResult {
    bool found = false;
    std::uint8_t position = 0;
    float score = 0.0f;
};

// The score of a cut whose lower part has the sums hA, hR, hG, hB and weight
// hW, in a box with the whole sums given: the float quotient of the lower
// part plus the truncated integer quotient of the upper part. Both weights
// must be positive.
float CutScore(std::int64_t hA, std::int64_t hR, std::int64_t hG, std::int64_t hB, std::int64_t hW,
               std::int64_t wholeAlpha, std::int64_t wholeRed, std::int64_t wholeGreen, std::int64_t wholeBlue,
               std::int64_t wholeWeight);

// sumSquares over the box minus the truncated quotient of the squared sums
// by the weight W (> 0).
float VarianceFromSums(float boxSquares, std::int64_t A, std::int64_t R, std::int64_t G, std::int64_t B,
                       std::int64_t W);

CutResult FindBestCut(const ColorData& colorData, const Box& box, Axis axis, std::uint8_t first, std::uint8_t last,
                      std::int64_t wholeAlpha, std::int64_t wholeRed, std::int64_t wholeGreen,
                      std::int64_t wholeBlue, std::int64_t wholeWeight);

bool SplitBox(const ColorData& colorData, Box& box1, Box& box2);

float BoxVariance(const ColorData& colorData, const Box& box);

// Appends the boxes made to `boxes` (empty on entry) and sets colorCount,
// 256 on entry, to their number.
void PartitionBoxes(std::vector<Box>& boxes, std::uint32_t& colorCount, const ColorData& colorData);
