// The nearest palette entry found among the few entries that can be the
// nearest to some colour of a small cell of colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quantizer/nearest_color.h"

namespace pigmo::quantizer {

// A search over the whole palette compares every entry; the colours of a
// cell of 8 values on each channel can be nearest to only a few of them
// (about 5 of 255 on the bench photographs, 16 at most for nearly all
// cells). The first search of a cell narrows the palette to those entries
// (NearestColor::Narrow), and every search of a colour of that cell then
// compares them alone, with the same answer as NearestColor::Find.
//
// A task's own: the lists are made as its pixels ask for them, and take
// memory by the cells its pixels occupy (some 200 bytes a cell).
class CellCandidates {
public:
    // `nearest` must outlive this object.
    explicit CellCandidates(const NearestColor& nearest) : nearest_(nearest) {}
    CellCandidates(const CellCandidates&) = delete;
    CellCandidates& operator=(const CellCandidates&) = delete;

    // As nearest.Find(color). Throws std::bad_alloc when a list cannot be
    // kept.
    int Find(std::uint32_t color) {
        if (!nearest_.Narrows()) return nearest_.Find(color);
        const std::uint32_t cell = CellOf(color);
        std::uint32_t list = ListOf(cell);
        if (list == 0) list = MakeList(cell, color);
        return nearest_.FindAmong(keys_, FirstKey(list), KeyCount(list), color);
    }

    // Fetch what a Find of `color` reads, ahead of it, so that the searches
    // of many colours wait on memory together: first the cell's place in
    // the lists, then, once that has come, the cell's keys.
    void FetchList(std::uint32_t color) const {
        const std::uint32_t cell = CellOf(color);
        const std::uint16_t page = pages_[cell >> kPageBits];
        if (page != 0) __builtin_prefetch(&lists_[Place(page, cell)]);
    }
    void FetchKeys(std::uint32_t color) const {
        const std::uint32_t list = ListOf(CellOf(color));
        if (list == 0) return;
        const std::size_t first = FirstKey(list);
        __builtin_prefetch(keys_.alphaRed.data() + 2 * first);
        __builtin_prefetch(keys_.greenBlue.data() + 2 * first);
        __builtin_prefetch(keys_.base.data() + first);
    }

private:
    // The cell: the 5 high bits of each of the four channels, alpha
    // highest. Its lists lie in pages of 1,024 cells (4 KB), one for each
    // alpha and red that the colours searched have.
    static constexpr int kPageBits = 10;
    static constexpr std::size_t kPageCells = std::size_t{1} << kPageBits;
    static std::uint32_t CellOf(std::uint32_t color) {
        const std::uint32_t c = color >> 3 & 0x1F1F1F1Fu;
        return (c & 0x1Fu) | (c >> 3 & 0x3E0u) | (c >> 6 & 0x7C00u) | (c >> 9 & 0xF8000u);
    }
    static std::size_t Place(std::uint16_t page, std::uint32_t cell) {
        return (std::size_t{page} - 1) * kPageCells + (cell & (kPageCells - 1));
    }
    // A list: where its keys start in keys_, times 32, plus their number
    // over 16 (1 to 16); 0 for none.
    static std::size_t FirstKey(std::uint32_t list) { return std::size_t{list / 32} * 16; }
    static std::size_t KeyCount(std::uint32_t list) { return std::size_t{list % 32} * 16; }

    std::uint32_t ListOf(std::uint32_t cell) const {
        const std::uint16_t page = pages_[cell >> kPageBits];
        return page == 0 ? 0 : lists_[Place(page, cell)];
    }
    std::uint32_t MakeList(std::uint32_t cell, std::uint32_t color);

    const NearestColor& nearest_;
    std::uint16_t pages_[std::size_t{1} << (20 - kPageBits)] = {};  // page + 1 of each alpha and red, 0 for none
    std::vector<std::uint32_t> lists_;                              // the pages, by cell
    NearestColor::Keys keys_;
};

}  // namespace pigmo::quantizer
