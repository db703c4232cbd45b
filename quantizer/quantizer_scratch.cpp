// Memory kept from one run to the next.
#include "quantizer/quantizer_scratch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/threads/parallel.h"

namespace pigmo::quantizer {

QuantizerScratch::QuantizerScratch() = default;
QuantizerScratch::~QuantizerScratch() = default;

OpaqueColorTable& QuantizerScratch::ColorTable(unsigned threads) {
    colorTableUsed_ = true;
    if (colorTable_)
        colorTable_->Forget();
    else
        colorTable_ = std::make_unique<OpaqueColorTable>(threads);
    return *colorTable_;
}

// A run leaves its table cumulative, so nearly every cell written: the
// whole of it is cleared, spread over the run's threads, in chunks of a
// huge page so that no two threads share one.
ZeroedArray<CellMoments> QuantizerScratch::TakeCells(unsigned threads) {
    cellsUsed_ = true;
    ZeroedArray<CellMoments> taken;
    taken.swap(cells_);
    if (taken.size() != static_cast<std::size_t>(kCellsPerTable)) {
        ZeroedArray<CellMoments>().swap(taken);
        taken.resize(kCellsPerTable);
        return taken;
    }
    constexpr std::size_t kChunk = kHugePageBytes / sizeof(CellMoments);
    CellMoments* const cells = taken.data();
    pigmo::RunTasks((taken.size() + kChunk - 1) / kChunk, threads, [&](std::size_t chunk) {
        const std::size_t at = chunk * kChunk;
        std::memset(static_cast<void*>(cells + at), 0, std::min(kChunk, taken.size() - at) * sizeof(CellMoments));
    });
    return taken;
}

void QuantizerScratch::KeepCells(ZeroedArray<CellMoments>&& cells) {
    ZeroedArray<CellMoments>().swap(cells_);
    cells_.swap(cells);
}

// Within its capacity the buffer grows without a write: its elements are
// left as they are.
ZeroedArray<std::uint8_t> QuantizerScratch::TakeIndices(std::size_t pixels) {
    ZeroedArray<std::uint8_t> taken;
    if (indices_.capacity() >= pixels && indices_.capacity() / 2 <= pixels) taken.swap(indices_);
    ZeroedArray<std::uint8_t>().swap(indices_);
    taken.resize(pixels);
    return taken;
}

void QuantizerScratch::KeepIndices(ZeroedArray<std::uint8_t>&& indices) {
    ZeroedArray<std::uint8_t>().swap(indices_);
    indices_.swap(indices);
}

void QuantizerScratch::EndRun() {
    if (!bucketsUsed_) buckets_.Release();
    if (!colorTableUsed_) colorTable_.reset();
    if (!cellsUsed_) ZeroedArray<CellMoments>().swap(cells_);
    bucketsUsed_ = colorTableUsed_ = cellsUsed_ = false;
}

std::size_t QuantizerScratch::HeldBytes() const {
    return buckets_.HeldBytes() + (colorTable_ ? OpaqueColorTable::kBytes : 0) +
           cells_.capacity() * sizeof(CellMoments) + indices_.capacity();
}

}  // namespace pigmo::quantizer
