// Merging groups of colours two at a time, each time the two whose union
// adds least to the squared error (Ward's criterion): a start for the
// refinement at small colour budgets that the box splitting alone does not
// give, made from twice as many boxes as there are entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pigmo::quantizer {

// A group of colours: its pixels and the sums over them of the
// premultiplied coordinates, alpha as 0 to 255 and the colour channels as
// products with it (R·A, G·A, B·A), all exact integers.
struct ClusterSums {
    std::int64_t weight = 0;
    std::int64_t alpha = 0;
    std::int64_t red = 0;
    std::int64_t green = 0;
    std::int64_t blue = 0;
};

// What merging clusters a and b adds to the pixels' squared distances to
// their means, in premultiplied space (alpha scaled by 255 to the colour
// channels' range): wa·wb/(wa+wb) times the squared distance between the
// two means. Both weights must be above 0. Doubles in one fixed order, so
// the same bits on every run; the sums are below 2^53, exact as doubles.
double MergeCost(const ClusterSums& a, const ClusterSums& b);

// The clusters that are left once the cheapest pair is merged, again and
// again, until at most `colorCount` remain (at least 1). The clusters without
// pixels are left out first. The cheapest pair is the lowest (first, second)
// of index among equal costs; the merged cluster takes the place of the
// first, so the result keeps the order of each cluster's lowest index.
std::vector<ClusterSums> MergeCheapestPairs(const std::vector<ClusterSums>& clusters, std::size_t colorCount);

}  // namespace pigmo::quantizer
