// The palette entry nearest to a point of premultiplied space.
#include "quantizer/premultiplied_nearest.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/threads/parallel.h"

namespace pigmo::quantizer {

namespace {

// The cell's bounds on one axis, both inclusive.
struct Span {
    std::int32_t low;
    std::int32_t high;
};

std::int64_t Square(std::int64_t x) { return x * x; }

// The values of span `at` of an axis, cut into spans of 2^kCellShift.
Span SpanOf(int at) {
    const std::int32_t low = at << PremultipliedNearest::kCellShift;
    return Span{low, std::min(low + (1 << PremultipliedNearest::kCellShift) - 1, kPremultipliedMost)};
}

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
                                           const std::vector<double>& moves)
    : PremultipliedNearest(entries, live) {
    for (std::size_t k = 0; k < index_.size(); ++k) moves_[k] = moves[static_cast<std::size_t>(index_[k])];
}

PremultipliedNearest::PremultipliedNearest(const std::vector<std::uint32_t>& entries, const std::vector<bool>& live,
                                           Kernel kernel)
    : cells_(std::make_unique<std::atomic<const Cell*>[]>(kCells)), kernel_(kernel) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!live[i]) continue;
        points_.push_back(PremultipliedOf(entries[i]));
        index_.push_back(static_cast<int>(i));
    }
    const std::size_t count = points_.size();
    moves_.assign(count, 0.0);
    near_.resize(4 * kSpans * count);
    far_.resize(4 * kSpans * count);
    for (int axis = 0; axis < 4; ++axis) {
        for (int at = 0; at < kSpans; ++at) {
            const Span span = SpanOf(at);
            std::int64_t* const near = near_.data() + (axis * kSpans + at) * count;
            std::int64_t* const far = far_.data() + (axis * kSpans + at) * count;
            for (std::size_t k = 0; k < count; ++k) {
                const Premultiplied& e = points_[k];
                const std::int32_t v = axis == 0 ? e.alpha : axis == 1 ? e.red : axis == 2 ? e.green : e.blue;
                near[k] = Nearest(v, span);
                far[k] = Farthest(v, span);
            }
        }
    }
}

// The sums over the four axes of each entry's least and greatest squared
// distances to the cell, from the tables of each axis's spans. The list is
// the calling thread's, kept for its next cell: lists are made by many
// threads at once, and taking memory for each would have them wait on one
// another.
const std::vector<std::uint16_t>& PremultipliedNearest::Candidates(int cell, std::int64_t& bound) const {
    thread_local std::vector<std::uint16_t> list;
    constexpr int kMask = (1 << kAxisBits) - 1;
    const std::size_t count = points_.size();
    const auto row = [&](const std::vector<std::int64_t>& table, int axis) {
        return table.data() + static_cast<std::size_t>(axis * kSpans + (cell >> axis * kAxisBits & kMask)) * count;
    };
    const std::int64_t *n0 = row(near_, 0), *n1 = row(near_, 1), *n2 = row(near_, 2), *n3 = row(near_, 3);
    const std::int64_t *f0 = row(far_, 0), *f1 = row(far_, 1), *f2 = row(far_, 2), *f3 = row(far_, 3);
    bound = std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = 0; k < count; ++k) bound = std::min(bound, f0[k] + f1[k] + f2[k] + f3[k]);
    list.clear();
    for (std::size_t k = 0; k < count; ++k)
        if (n0[k] + n1[k] + n2[k] + n3[k] <= bound) list.push_back(static_cast<std::uint16_t>(k));
    return list;
}

PremultipliedNearest::~PremultipliedNearest() {
    for (int cell = 0; cell < kCells; ++cell) delete cells_[static_cast<std::size_t>(cell)].load(std::memory_order_relaxed);
}

const PremultipliedNearest::Cell& PremultipliedNearest::CellAt(int cell) const {
    std::atomic<const Cell*>& slot = cells_[static_cast<std::size_t>(cell)];
    if (const Cell* made = slot.load(std::memory_order_acquire)) return *made;
    std::int64_t bound = 0;
    const std::vector<std::uint16_t>& list = Candidates(cell, bound);
    auto made = std::make_unique<Cell>();
    made->length = (list.size() + kBlock - 1) / kBlock * kBlock;
    made->bound = bound;
    made->mostMoved = made->secondMoved = 0.0;
    made->mostMovedEntry = -1;
    for (std::uint16_t k : list) {
        const double moved = moves_[k];
        if (moved > made->mostMoved) {
            made->secondMoved = made->mostMoved;
            made->mostMoved = moved;
            made->mostMovedEntry = index_[k];
        } else if (moved > made->secondMoved) {
            made->secondMoved = moved;
        }
    }
    // Four coordinates, then the index: one block of memory for the cell.
    made->data.assign(5 * made->length, kFar);
    double* const alpha = made->data.data();
    double* const red = alpha + made->length;
    double* const green = red + made->length;
    double* const blue = green + made->length;
    double* const index = blue + made->length;
    for (std::size_t n = 0; n < made->length; ++n) {
        if (n >= list.size()) {
            index[n] = 0;
            continue;
        }
        const Premultiplied& e = points_[list[n]];
        alpha[n] = e.alpha;
        red[n] = e.red;
        green[n] = e.green;
        blue[n] = e.blue;
        index[n] = index_[list[n]];
    }
    const Cell* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *made.release();
    return *expected;
}

// Every entry left out is farther than `bound` (squared) from any point
// of the cell; the square root is held a little below it, far more than
// its rounding.
double PremultipliedNearest::OutsideBound(int cell) const {
    return std::sqrt(static_cast<double>(CellAt(cell).bound)) * (1.0 - 1e-9);
}

void PremultipliedNearest::Prepare(const std::vector<int>& cells, unsigned threads, pigmo::JobProgress* progress) {
    pigmo::RunTasks(cells.size(), threads, [&](std::size_t i) {
        if (progress && progress->Advance(0)) return;
        CellAt(cells[i]);
    });
}

int PremultipliedNearest::Find(const Premultiplied& p, int cell, std::int64_t& distance) const {
    std::int64_t others = 0;
    return Find(p, cell, distance, others);
}

int PremultipliedNearest::Find(const Premultiplied& p, int cell, std::int64_t& distance, std::int64_t& others) const {
    const Cell& c = CellAt(cell);
    const double* const alpha = c.data.data();
    const List list{alpha, alpha + c.length, alpha + 2 * c.length, alpha + 3 * c.length, c.length};
    double best = 0.0, second = 0.0;
    const std::size_t found =
        kernel_ == Kernel::Avx2 ? LeastAvx2(list, p, best, second) : Least(list, p, best, second);
    distance = static_cast<std::int64_t>(best);
    others = std::min(static_cast<std::int64_t>(second), c.bound);
    return list.length == 0 ? -1 : static_cast<int>(alpha[4 * c.length + found]);
}

}  // namespace pigmo::quantizer
