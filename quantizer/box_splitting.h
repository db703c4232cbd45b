// Splits the histogram into at most colorCount - 1 boxes, always cutting the
// box of largest variance where the cut reduces variance most.
#pragma once

#include <cstdint>
#include <vector>

#include "quantizer/box.h"
#include "quantizer/box_statistics.h"
#include "quantizer/box_sums.h"
#include "quantizer/cell_histogram.h"

namespace pigmo::quantizer {

struct CutResult {
    bool found = false;
    std::uint8_t position = 0;
    float score = 0.0f;
};

// The score of a cut whose lower part has the sums `lower`, in a box whose
// sums are `whole`: the float quotient of the lower part plus the truncated
// integer quotient of the upper part. Both weights must be positive.
float CutScore(const Moments& lower, const Moments& whole);

// The squares summed over the box minus the truncated quotient of the squared sums
// by the weight (> 0).
float VarianceFromSums(float boxSquares, const Moments& sums);

// `whole` holds the sums of the whole box.
CutResult FindBestCut(const CellHistogram& histogram, const Box& box, Axis axis, std::uint8_t first, std::uint8_t last,
                      const Moments& whole);

bool SplitBox(const CellHistogram& histogram, Box& box1, Box& box2);
bool SplitBox(const BoxSums& sums, Box& box1, Box& box2);

float BoxVariance(const CellHistogram& histogram, const Box& box);
float BoxVariance(const BoxSums& sums, const Box& box);

// The boxes made from a colour budget (256 in every run), in the order they
// were made; at most maxColors - 1 of them, and none for a budget below 2.
std::vector<Box> PartitionBoxes(const CellHistogram& histogram, std::uint32_t maxColors);
std::vector<Box> PartitionBoxes(const BoxSums& sums, std::uint32_t maxColors);

}  // namespace pigmo::quantizer
