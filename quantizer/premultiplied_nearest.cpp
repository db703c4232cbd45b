// The palette entry nearest to a point of premultiplied space.
#include "quantizer/premultiplied_nearest.h"

#include <algorithm>
#include <limits>

#include "platform/threads/parallel.h"

namespace {

// The cell's bounds on one axis, both inclusive.
struct Span {
    std::int32_t low;
    std::int32_t high;
};

std::int64_t Square(std::int64_t x) { return x * x; }

// Least and greatest squared distance along one axis from a value to a span.
std::int64_t Nearest(std::int32_t value, Span span) {
    if (value < span.low) return Square(span.low - value);
    if (value > span.high) return Square(value - span.high);
    return 0;
}
std::int64_t Farthest(std::int32_t value, Span span) {
    return Square(std::max(value - span.low, span.high - value));
}

}  // namespace

PremultipliedNearest::PremultipliedNearest(const std::vector<std::uint32_t>& entries, const std::vector<bool>& live)
    : first_(kCells, -1), length_(kCells, 0) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!live[i]) continue;
        points_.push_back(PremultipliedOf(entries[i]));
        index_.push_back(static_cast<int>(i));
    }
}

std::vector<std::uint16_t> PremultipliedNearest::Candidates(int cell) const {
    constexpr int kMask = (1 << kAxisBits) - 1;
    const auto spanOf = [](int at) {
        const std::int32_t low = at << kCellShift;
        return Span{low, std::min(low + (1 << kCellShift) - 1, kPremultipliedMost)};
    };
    const Span alpha = spanOf(cell & kMask), red = spanOf(cell >> kAxisBits & kMask),
               green = spanOf(cell >> 2 * kAxisBits & kMask), blue = spanOf(cell >> 3 * kAxisBits & kMask);
    std::vector<std::int64_t> least(points_.size());
    std::int64_t bound = std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = 0; k < points_.size(); ++k) {
        const Premultiplied& e = points_[k];
        least[k] = Nearest(e.alpha, alpha) + Nearest(e.red, red) + Nearest(e.green, green) + Nearest(e.blue, blue);
        bound = std::min(bound,
                         Farthest(e.alpha, alpha) + Farthest(e.red, red) + Farthest(e.green, green) + Farthest(e.blue, blue));
    }
    std::vector<std::uint16_t> list;
    for (std::size_t k = 0; k < points_.size(); ++k)
        if (least[k] <= bound) list.push_back(static_cast<std::uint16_t>(k));
    return list;
}

void PremultipliedNearest::Prepare(const std::vector<int>& cells, unsigned threads) {
    std::vector<int> missing;
    for (int cell : cells)
        if (first_[static_cast<std::size_t>(cell)] < 0) missing.push_back(cell);
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    std::vector<std::vector<std::uint16_t>> lists(missing.size());
    pigmo::RunTasks(missing.size(), threads, [&](std::size_t i) { lists[i] = Candidates(missing[i]); });
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const auto cell = static_cast<std::size_t>(missing[i]);
        first_[cell] = static_cast<std::int32_t>(lists_.size());
        length_[cell] = static_cast<std::uint16_t>(lists[i].size());
        lists_.insert(lists_.end(), lists[i].begin(), lists[i].end());
    }
}

int PremultipliedNearest::Find(const Premultiplied& p, int cell, std::int64_t& distance) const {
    const std::uint16_t* list = lists_.data() + first_[static_cast<std::size_t>(cell)];
    const std::uint16_t length = length_[static_cast<std::size_t>(cell)];
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    int found = -1;
    // Strictly less, in rising index: the lowest index wins ties.
    for (std::uint16_t i = 0; i < length; ++i) {
        const std::int64_t d = SquaredDistance(p, points_[list[i]]);
        if (d < best) {
            best = d;
            found = list[i];
        }
    }
    distance = best;
    return found < 0 ? -1 : index_[static_cast<std::size_t>(found)];
}

int PremultipliedNearest::FindPreparing(const Premultiplied& p, std::int64_t& distance) {
    const int cell = CellOf(p);
    if (first_[static_cast<std::size_t>(cell)] < 0) Prepare({cell}, 1);
    return Find(p, cell, distance);
}
