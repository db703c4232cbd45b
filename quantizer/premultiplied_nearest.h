// The palette entry nearest to a point of premultiplied space, the lowest
// index among equals: the answer of a scan over every entry, found among a
// few. The space is cut into a grid of cells, and each cell asked about
// keeps the entries that can be nearest to some point of it: those whose
// least distance to the cell is at most the least, over all entries, of the
// greatest distance to it. An entry left out is farther from every point of
// the cell than that one entry is, so it can be neither the nearest nor
// equal to it, and the scan of the rest in index order gives the scan's
// answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/threads/job_progress.h"
#include "quantizer/premultiplied.h"

namespace pigmo::quantizer {

class PremultipliedNearest {
public:
    // The search over a cell's list: the plain one, or four entries at a
    // time; both give the same answers.
    enum class Kernel { Portable, Avx2 };
    static bool Supported(Kernel kernel);

    // `entries` are packed ARGB; those whose `live` is false are never
    // chosen. With the widest kernel this processor runs, or the one given,
    // which must be supported.
    PremultipliedNearest(const std::vector<std::uint32_t>& entries, const std::vector<bool>& live);
    PremultipliedNearest(const std::vector<std::uint32_t>& entries, const std::vector<bool>& live, Kernel kernel);
    // With `moves`, by entry: how far each entry moved since the caller
    // last searched (see MovedBeside).
    PremultipliedNearest(const std::vector<std::uint32_t>& entries, const std::vector<bool>& live,
                         const std::vector<double>& moves);

    // The cells of the grid, each numbered below kCells.
    static constexpr int kCellShift = 12;  // 16 cells an axis over 0 to 65,025
    static constexpr int kAxisBits = 16 - kCellShift;
    static constexpr int kCells = 1 << 4 * kAxisBits;

    static int CellOf(const Premultiplied& p) {
        return (p.alpha >> kCellShift) | (p.red >> kCellShift) << kAxisBits | (p.green >> kCellShift) << 2 * kAxisBits |
               (p.blue >> kCellShift) << 3 * kAxisBits;
    }

    ~PremultipliedNearest();
    PremultipliedNearest(const PremultipliedNearest&) = delete;
    PremultipliedNearest& operator=(const PremultipliedNearest&) = delete;

    // Makes the lists of these cells ahead, on `threads` threads. Once
    // `progress` is stopped, some are left unmade.
    void Prepare(const std::vector<int>& cells, unsigned threads, pigmo::JobProgress* progress = nullptr);

    // The nearest live entry to `p` in cell `cell` (its CellOf); -1 when no
    // entry is live. `distance` gets its squared distance. A cell's list is
    // made by the first search of it, and any number of threads may search
    // at once: a list depends on its cell alone, so when two threads make
    // one, either's is the other's, and one is kept. Throws std::bad_alloc
    // when a list cannot be made.
    int Find(const Premultiplied& p, int cell, std::int64_t& distance) const;
    // The same, and `others` a bound no other live entry's squared distance
    // is below: the second least in the cell's list, or what every entry
    // left out of it exceeds.
    int Find(const Premultiplied& p, int cell, std::int64_t& distance, std::int64_t& others) const;

    // The farthest any entry of the cell's list other than `own` moved:
    // the nearest entry to a point of the cell is in its list, so a point
    // whose own entry is nearer than every other entry of the list was by
    // this much and more before the moves keeps it. A distance, not its
    // square; 0 without moves.
    double MovedBeside(int cell, int own) const {
        const Cell& c = CellAt(cell);
        return c.mostMovedEntry == own ? c.secondMoved : c.mostMoved;
    }
    // A distance no entry left out of the cell's list comes within, from
    // any point of the cell.
    double OutsideBound(int cell) const;

    bool Empty() const { return index_.empty(); }

private:
    // The positions in points_ of the entries that can be nearest to some
    // point of the cell, in rising order, and in `bound` the least over all
    // entries of the greatest squared distance to it. The list is the
    // calling thread's, until its next call.
    const std::vector<std::uint16_t>& Candidates(int cell, std::int64_t& bound) const;

    // A cell's list, padded to a whole number of blocks of kBlock: each
    // entry's four coordinates, as doubles (every distance is an integer
    // below 2^35, which double arithmetic keeps exact), one coordinate
    // after the other, then its index, in rising index, so that a search
    // reads runs of memory. Padding lies too far to be nearest.
    struct Cell {
        std::size_t length;
        std::int64_t bound;
        std::vector<double> data;  // alpha, red, green, blue, index: `length` each
        // The two farthest moves of the entries of the list, and the entry
        // of the farthest.
        double mostMoved, secondMoved;
        int mostMovedEntry;
    };
    static constexpr std::size_t kBlock = 4;
    const Cell& CellAt(int cell) const;

    // The live entries, in rising index, and their moves.
    std::vector<Premultiplied> points_;
    std::vector<int> index_;
    std::vector<double> moves_;
    // Per axis (alpha, red, green, blue) and span of it (the cells' bounds
    // on that axis), each live entry's least and greatest squared distance
    // along the axis to the span: a cell's candidates are sums of four.
    static constexpr int kSpans = 1 << kAxisBits;
    std::vector<std::int64_t> near_, far_;
    // Per cell, its list once made, else null.
    std::unique_ptr<std::atomic<const Cell*>[]> cells_;
    Kernel kernel_ = Kernel::Portable;
};

}  // namespace pigmo::quantizer
