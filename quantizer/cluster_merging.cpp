// Merging groups of colours by Ward's criterion.
#include "quantizer/cluster_merging.h"

#include <algorithm>
#include <limits>

namespace pigmo::quantizer {

double MergeCost(const ClusterSums& a, const ClusterSums& b) {
    const auto wa = static_cast<double>(a.weight), wb = static_cast<double>(b.weight);
    const auto axis = [&](std::int64_t sa, std::int64_t sb, double scale) {
        const double d = scale * (static_cast<double>(sa) / wa - static_cast<double>(sb) / wb);
        return d * d;
    };
    const double squared = axis(a.alpha, b.alpha, 255.0) + axis(a.red, b.red, 1.0) + axis(a.green, b.green, 1.0) +
                           axis(a.blue, b.blue, 1.0);
    // Weights 1 and 3 with means 4 apart on red alone give 3 / 4 * 16 = 12: the joint mean lies 3
    // from one and 1 from the other, 1 * 9 + 3 * 1.
    return wa * wb / (wa + wb) * squared;
}

std::vector<ClusterSums> MergeCheapestPairs(const std::vector<ClusterSums>& clusters, std::size_t colorCount) {
    std::vector<ClusterSums> left;
    // MergeCost divides by each weight, so an empty cluster would make its costs NaN.
    for (const ClusterSums& c : clusters)
        if (c.weight > 0) left.push_back(c);
    // At 0 the loop below would run on with one cluster left, find no pair and merge cluster 0
    // into itself.
    colorCount = std::max<std::size_t>(colorCount, 1);
    if (left.size() <= colorCount) return left;
    // cost[i][j] for i < j, kept up to date as rows and columns merge.
    const std::size_t n = left.size();
    std::vector<double> cost(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) cost[i * n + j] = MergeCost(left[i], left[j]);
    // A merged-away cluster is only marked, so the indices into cost and left stay valid.
    std::vector<bool> alive(n, true);
    for (std::size_t count = n; count > colorCount; --count) {
        double cheapest = std::numeric_limits<double>::infinity();
        std::size_t first = 0, second = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!alive[i]) continue;
            for (std::size_t j = i + 1; j < n; ++j) {
                // Strictly less: among equal costs the pair met first in the scan stays.
                if (alive[j] && cost[i * n + j] < cheapest) {
                    cheapest = cost[i * n + j];
                    first = i;
                    second = j;
                }
            }
        }
        ClusterSums& merged = left[first];
        const ClusterSums& gone = left[second];
        merged.weight += gone.weight;
        merged.alpha += gone.alpha;
        merged.red += gone.red;
        merged.green += gone.green;
        merged.blue += gone.blue;
        alive[second] = false;
        // Only the sums of first changed, so only its pairs need a new cost; those of second are
        // skipped from now on through alive.
        for (std::size_t k = 0; k < n; ++k) {
            if (!alive[k] || k == first) continue;
            // The lower index goes first, as the scan reads only i < j: with first = 2, k = 0
            // updates row 0, column 2.
            cost[std::min(k, first) * n + std::max(k, first)] = MergeCost(left[std::min(k, first)], left[std::max(k, first)]);
        }
    }
    std::vector<ClusterSums> result;
    for (std::size_t i = 0; i < n; ++i)
        if (alive[i]) result.push_back(left[i]);
    return result;
}

}  // namespace pigmo::quantizer
