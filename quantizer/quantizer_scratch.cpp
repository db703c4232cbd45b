// Memory kept from one run to the next.
#include "quantizer/quantizer_scratch.h"

#include <utility>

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
    bucketsUsed_ = colorTableUsed_ = false;
}

std::size_t QuantizerScratch::HeldBytes() const {
    return buckets_.HeldBytes() + (colorTable_ ? OpaqueColorTable::kBytes : 0) + indices_.capacity();
}

}  // namespace pigmo::quantizer
