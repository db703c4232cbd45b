#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The palette index nearest to a colour by squared distance over the four
// channels, the lowest index among equals: the answer of a linear scan over
// the palette, found without visiting every entry.
//
// Colours are grouped by their histogram cell (8 values a channel). For each
// cell met, the entries that can be nearest to some colour of the cell are
// worked out once: the entries whose least distance to the cell is at most
// the smallest greatest distance of any entry. Any other entry is farther
// from every colour of the cell than that one, so it can neither win nor tie.
class NearestColor {
public:
    explicit NearestColor(const std::vector<std::uint32_t>& palette);

    // The palette must not be empty.
    int Find(std::uint32_t color) const;

private:
    struct Query {
        int a, r, g, b;
    };
    // The candidates of one cell, in palette order; cells with more
    // candidates than fit are searched through the sorted entries instead.
    static constexpr int kInlineCandidates = 27;
    struct CellSlot {
        std::int32_t cell = -1;
        std::uint8_t count = 0;  // kOverflow when the list did not fit
        std::array<std::uint8_t, kInlineCandidates> candidates{};
    };
    static constexpr std::uint8_t kOverflow = 0xFF;
    static constexpr int kSlotBits = 16;

    const CellSlot& SlotFor(std::uint32_t color) const;
    void FillSlot(CellSlot& slot, std::uint32_t color) const;
    int FindSorted(const Query& query) const;
    int Distance(const Query& query, std::size_t k) const;

    std::vector<int> alpha_, red_, green_, blue_;  // the palette's channels, in palette order
    int sortShift_;               // channel the sorted entries are ordered by
    struct SortedEntry {
        int key;
        int index;
    };
    std::vector<SortedEntry> sorted_;
    mutable std::vector<CellSlot> slots_;
};
