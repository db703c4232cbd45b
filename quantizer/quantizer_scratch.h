// Memory a caller that quantizes image after image keeps from one run to
// the next, so that it pays for fresh pages once rather than on every run:
// measured on the Dragonfly photograph on 15 threads, a run with fresh
// buckets, table of opaque colours and indices took 18 to 22 ms, against
// 14 to 16.5 with them kept. The table of every cell, 47 MB, is cleared
// on one thread in about 0.5 ms where fresh pages for it took about 1.5
// and their release more. Each part is kept only while the runs use it,
// at most about twice what the last run needed of it, and goes with the
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/memory/zeroed_allocator.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/opaque_color_table.h"
#include "quantizer/pixel_buckets.h"

namespace pigmo::quantizer {

class QuantizerScratch {
public:
    QuantizerScratch();
    ~QuantizerScratch();
    QuantizerScratch(const QuantizerScratch&) = delete;
    QuantizerScratch& operator=(const QuantizerScratch&) = delete;

    // The histogram's buckets for this run.
    PixelBuckets& Buckets() {
        bucketsUsed_ = true;
        return buckets_;
    }

    // The table of opaque colours for this run, every colour unknown.
    // Throws std::bad_alloc when a new one cannot be had.
    OpaqueColorTable& ColorTable(unsigned threads);

    // A table of kCellsPerTable cells for this run, all zero: the one
    // given back by KeepCells, cleared, else a new one.
    ZeroedArray<CellMoments> TakeCells(unsigned threads);
    // The table of a run that is done with it, for the next run.
    void KeepCells(ZeroedArray<CellMoments>&& cells);

    // An index buffer of `pixels` bytes, their values undefined: the one
    // given back by KeepIndices when it fits, else a new one.
    ZeroedArray<std::uint8_t> TakeIndices(std::size_t pixels);
    // The indices of a result the caller is done with, for the next run.
    void KeepIndices(ZeroedArray<std::uint8_t>&& indices);

    // Gives back what the run that just ended did not use.
    void EndRun();

    // The bytes held between runs.
    std::size_t HeldBytes() const;

private:
    PixelBuckets buckets_;
    std::unique_ptr<OpaqueColorTable> colorTable_;
    ZeroedArray<CellMoments> cells_;
    ZeroedArray<std::uint8_t> indices_;
    bool bucketsUsed_ = false;
    bool colorTableUsed_ = false;
    bool cellsUsed_ = false;
};

}  // namespace pigmo::quantizer
