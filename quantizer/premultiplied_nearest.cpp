// The palette entry nearest to a point of premultiplied space.
#include "quantizer/premultiplied_nearest.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>

#include "platform/threads/parallel.h"

namespace pigmo::quantizer {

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

// Padding's coordinates: farther from any point than any entry can be.
constexpr double kFar = 1e12;
// What no distance reaches, and fits 64 bits.
constexpr double kNone = 1e18;

struct List {
    const double* alpha;
    const double* red;
    const double* green;
    const double* blue;
    std::size_t length;  // a whole number of blocks
};

double Distance(const List& list, std::size_t i, double a, double r, double g, double b) {
    const double da = list.alpha[i] - a, dr = list.red[i] - r, dg = list.green[i] - g, db = list.blue[i] - b;
    return da * da + dr * dr + dg * dg + db * db;
}

// The position of the least distance in the list (the first among
// equals), with that distance and the second least, which is the least
// when two are equal.
std::size_t Least(const List& list, const Premultiplied& p, double& best, double& second) {
    const double a = p.alpha, r = p.red, g = p.green, b = p.blue;
    best = second = kNone;
    std::size_t found = 0;
    for (std::size_t i = 0; i < list.length; ++i) {
        const double d = Distance(list, i, a, r, g, b);
        if (d < best) {
            second = best;
            best = d;
            found = i;
        } else {
            second = std::min(second, d);
        }
    }
    return found;
}

// The same four entries at a time: each lane keeps the least, its
// position and the second least of the entries it sees, in order, and the
// lanes are then joined, the first position winning among equals. Every
// distance is exact, so the answer is Least's, bit for bit.
__attribute__((target("avx2"))) std::size_t LeastAvx2(const List& list, const Premultiplied& p, double& best,
                                                       double& second) {
    const __m256d a = _mm256_set1_pd(p.alpha), r = _mm256_set1_pd(p.red), g = _mm256_set1_pd(p.green),
                  b = _mm256_set1_pd(p.blue);
    __m256d least = _mm256_set1_pd(kNone), next = least, at = _mm256_set1_pd(0.0);
    __m256d position = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const __m256d step = _mm256_set1_pd(4.0);
    for (std::size_t i = 0; i < list.length; i += 4) {
        const __m256d da = _mm256_sub_pd(_mm256_loadu_pd(list.alpha + i), a);
        const __m256d dr = _mm256_sub_pd(_mm256_loadu_pd(list.red + i), r);
        const __m256d dg = _mm256_sub_pd(_mm256_loadu_pd(list.green + i), g);
        const __m256d db = _mm256_sub_pd(_mm256_loadu_pd(list.blue + i), b);
        const __m256d d = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(da, da), _mm256_mul_pd(dr, dr)),
                                                      _mm256_mul_pd(dg, dg)),
                                        _mm256_mul_pd(db, db));
        const __m256d nearer = _mm256_cmp_pd(d, least, _CMP_LT_OQ);
        next = _mm256_blendv_pd(_mm256_min_pd(next, d), least, nearer);
        least = _mm256_blendv_pd(least, d, nearer);
        at = _mm256_blendv_pd(at, position, nearer);
        position = _mm256_add_pd(position, step);
    }
    alignas(32) double lanes[4], nexts[4], ats[4];
    _mm256_store_pd(lanes, least);
    _mm256_store_pd(nexts, next);
    _mm256_store_pd(ats, at);
    int winner = 0;
    for (int lane = 1; lane < 4; ++lane)
        if (lanes[lane] < lanes[winner] || (lanes[lane] == lanes[winner] && ats[lane] < ats[winner])) winner = lane;
    best = lanes[winner];
    second = kNone;
    for (int lane = 0; lane < 4; ++lane) {
        second = std::min(second, nexts[lane]);
        if (lane != winner) second = std::min(second, lanes[lane]);
    }
    return static_cast<std::size_t>(ats[winner]);
}

}  // namespace

bool PremultipliedNearest::Supported(Kernel kernel) {
    return kernel == Kernel::Portable || __builtin_cpu_supports("avx2");
}

PremultipliedNearest::PremultipliedNearest(const std::vector<std::uint32_t>& entries, const std::vector<bool>& live)
    : PremultipliedNearest(entries, live, Supported(Kernel::Avx2) ? Kernel::Avx2 : Kernel::Portable) {}

PremultipliedNearest::PremultipliedNearest(const std::vector<std::uint32_t>& entries, const std::vector<bool>& live,
                                           Kernel kernel)
    : first_(kCells, -1), length_(kCells, 0), bound_(kCells, 0), kernel_(kernel) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!live[i]) continue;
        points_.push_back(PremultipliedOf(entries[i]));
        index_.push_back(static_cast<int>(i));
    }

}

PremultipliedNearest::CellList PremultipliedNearest::Candidates(int cell) const {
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
    CellList list{{}, bound};
    for (std::size_t k = 0; k < points_.size(); ++k)
        if (least[k] <= bound) list.entries.push_back(static_cast<std::uint16_t>(k));
    return list;
}

void PremultipliedNearest::Prepare(const std::vector<int>& cells, unsigned threads, pigmo::JobProgress* progress) {
    // Each cell not made yet once: -2 marks one already taken.
    std::vector<int> missing;
    for (int cell : cells) {
        std::int32_t& first = first_[static_cast<std::size_t>(cell)];
        if (first != -1) continue;
        first = -2;
        missing.push_back(cell);
    }
    std::vector<CellList> lists(missing.size());
    pigmo::RunTasks(missing.size(), threads, [&](std::size_t i) {
        if (progress && progress->Advance(0)) return;
        lists[i] = Candidates(missing[i]);
    });
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const auto cell = static_cast<std::size_t>(missing[i]);
        const std::size_t length = (lists[i].entries.size() + kBlock - 1) / kBlock * kBlock;
        first_[cell] = static_cast<std::int32_t>(listIndex_.size());
        length_[cell] = static_cast<std::uint16_t>(length);
        bound_[cell] = lists[i].bound;
        for (std::size_t n = 0; n < length; ++n) {
            const bool real = n < lists[i].entries.size();
            const Premultiplied e = real ? points_[lists[i].entries[n]] : Premultiplied{};
            listAlpha_.push_back(real ? e.alpha : kFar);
            listRed_.push_back(real ? e.red : kFar);
            listGreen_.push_back(real ? e.green : kFar);
            listBlue_.push_back(real ? e.blue : kFar);
            listIndex_.push_back(real ? static_cast<std::uint8_t>(index_[lists[i].entries[n]]) : 0);
        }
    }
}

int PremultipliedNearest::Find(const Premultiplied& p, int cell, std::int64_t& distance) const {
    std::int64_t others = 0;
    return Find(p, cell, distance, others);
}

int PremultipliedNearest::Find(const Premultiplied& p, int cell, std::int64_t& distance, std::int64_t& others) const {
    const auto at = static_cast<std::size_t>(first_[static_cast<std::size_t>(cell)]);
    const List list{listAlpha_.data() + at, listRed_.data() + at, listGreen_.data() + at, listBlue_.data() + at,
                    length_[static_cast<std::size_t>(cell)]};
    double best = 0.0, second = 0.0;
    const std::size_t found =
        kernel_ == Kernel::Avx2 ? LeastAvx2(list, p, best, second) : Least(list, p, best, second);
    distance = static_cast<std::int64_t>(best);
    others = std::min(static_cast<std::int64_t>(second), bound_[static_cast<std::size_t>(cell)]);
    return list.length == 0 ? -1 : listIndex_[at + found];
}

int PremultipliedNearest::FindPreparing(const Premultiplied& p, std::int64_t& distance) {
    const int cell = CellOf(p);
    if (first_[static_cast<std::size_t>(cell)] < 0) Prepare({cell}, 1);
    return Find(p, cell, distance);
}

}  // namespace pigmo::quantizer
