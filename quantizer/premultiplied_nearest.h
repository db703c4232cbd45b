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

#include <cstdint>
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

    // The cells of the grid, each numbered below kCells.
    static constexpr int kCellShift = 12;  // 16 cells an axis over 0 to 65,025
    static constexpr int kAxisBits = 16 - kCellShift;
    static constexpr int kCells = 1 << 4 * kAxisBits;

    static int CellOf(const Premultiplied& p) {
        return (p.alpha >> kCellShift) | (p.red >> kCellShift) << kAxisBits | (p.green >> kCellShift) << 2 * kAxisBits |
               (p.blue >> kCellShift) << 3 * kAxisBits;
    }

    // Makes the lists of these cells, on `threads` threads; Find may then
    // be called on points of them from any number of threads at once. Once
    // `progress` is stopped, some are left unmade, for no Find.
    void Prepare(const std::vector<int>& cells, unsigned threads, pigmo::JobProgress* progress = nullptr);

    // The nearest live entry to `p` in cell `cell` (its CellOf), which must
    // be prepared; -1 when no entry is live. `distance` gets its squared
    // distance.
    int Find(const Premultiplied& p, int cell, std::int64_t& distance) const;
    // The same, and `others` a bound no other live entry's squared distance
    // is below: the second least in the cell's list, or what every entry
    // left out of it exceeds.
    int Find(const Premultiplied& p, int cell, std::int64_t& distance, std::int64_t& others) const;

    // The same for a cell that may not be prepared yet, which it then
    // becomes: for one thread alone.
    int FindPreparing(const Premultiplied& p, std::int64_t& distance);

    bool Empty() const { return index_.empty(); }

private:
    struct CellList {
        std::vector<std::uint16_t> entries;
        std::int64_t bound;
    };
    CellList Candidates(int cell) const;

    // The live entries, in rising index.
    std::vector<Premultiplied> points_;
    std::vector<int> index_;
    // Per cell, where its list starts in lists_ and its length; -1: not made.
    std::vector<std::int32_t> first_;
    std::vector<std::uint16_t> length_;
    std::vector<std::int64_t> bound_;
    // The lists one after the other, each padded to a whole number of
    // blocks of kBlock: each entry's four coordinates, as doubles (every
    // distance is an integer below 2^35, which double arithmetic keeps
    // exact), and its index, in rising index, so that a search reads runs
    // of memory. Padding lies too far to be nearest.
    static constexpr std::size_t kBlock = 4;
    std::vector<double> listAlpha_, listRed_, listGreen_, listBlue_;
    std::vector<std::uint8_t> listIndex_;
    Kernel kernel_ = Kernel::Portable;
};

}  // namespace pigmo::quantizer
