// The nearest palette entry, searched among a cell's candidates.
#include "quantizer/cell_candidates.h"

namespace pigmo::quantizer {

std::uint32_t CellCandidates::MakeList(std::uint32_t cell, std::uint32_t color) {
    std::uint16_t& page = pages_[cell >> kPageBits];
    if (page == 0) {
        lists_.resize(lists_.size() + kPageCells, 0);
        // Counted after the resize, so the first page is number 1.
        page = static_cast<std::uint16_t>(lists_.size() / kPageCells);
    }
    const std::size_t first = keys_.base.size();
    const std::size_t count = nearest_.Narrow(color & 0xF8F8F8F8u, keys_);
    // Both parts count in sixteens: keys from 48 on, 32 of them, give 3 * 32 + 2 = 98, which
    // FirstKey and KeyCount turn back.
    const auto list = static_cast<std::uint32_t>(first / 16 * 32 + count / 16);
    lists_[Place(page, cell)] = list;
    return list;
}

}  // namespace pigmo::quantizer
