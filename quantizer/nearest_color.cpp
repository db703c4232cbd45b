#include "quantizer/nearest_color.h"

#include <algorithm>
#include <climits>

namespace {

int Channel(std::uint32_t color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

// The shift of the channel with the widest spread over the palette: sorting
// by it lets the fallback search stop soonest.
int WidestChannel(const std::vector<std::uint32_t>& palette) {
    int bestShift = 8;
    long long bestSpread = -1;
    for (int shift : {24, 16, 8, 0}) {
        long long sum = 0, sumSquares = 0;
        for (std::uint32_t color : palette) {
            const int v = Channel(color, shift);
            sum += v;
            sumSquares += static_cast<long long>(v) * v;
        }
        const long long n = static_cast<long long>(palette.size());
        const long long spread = n * sumSquares - sum * sum;
        if (spread > bestSpread) {
            bestSpread = spread;
            bestShift = shift;
        }
    }
    return bestShift;
}

int Square(int x) { return x * x; }

// Least and greatest squared distance from v to the values lo..hi.
int LeastDistance(int v, int lo, int hi) { return Square(std::max(lo - v, 0) + std::max(v - hi, 0)); }
int GreatestDistance(int v, int lo, int hi) { return Square(std::max(v - lo, hi - v)); }

// The values of the cell that holds v: 8 to a cell.
int CellLow(int v) { return v & ~7; }

int CellKey(std::uint32_t color) {
    return static_cast<int>(((color >> 3) & 0x1F) | ((color >> 6) & 0x3E0) | ((color >> 9) & 0x7C00) |
                            ((color >> 12) & 0xF8000));
}

}  // namespace

NearestColor::NearestColor(const std::vector<std::uint32_t>& palette)
    : sortShift_(WidestChannel(palette)), slots_(std::size_t{1} << kSlotBits) {
    sorted_.reserve(palette.size());
    for (std::size_t k = 0; k < palette.size(); ++k) {
        const std::uint32_t c = palette[k];
        alpha_.push_back(Channel(c, 24));
        red_.push_back(Channel(c, 16));
        green_.push_back(Channel(c, 8));
        blue_.push_back(Channel(c, 0));
        sorted_.push_back({Channel(c, sortShift_), static_cast<int>(k)});
    }
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const SortedEntry& x, const SortedEntry& y) { return x.key < y.key; });
}

int NearestColor::Distance(const Query& query, std::size_t k) const {
    return Square(query.a - alpha_[k]) + Square(query.r - red_[k]) + Square(query.g - green_[k]) +
           Square(query.b - blue_[k]);
}

int NearestColor::Find(std::uint32_t color) const {
    const Query query{Channel(color, 24), Channel(color, 16), Channel(color, 8), Channel(color, 0)};
    const CellSlot& slot = SlotFor(color);
    if (slot.count == kOverflow) return FindSorted(query);

    int best = INT_MAX;
    int bestIndex = -1;
    for (int i = 0; i < slot.count; ++i) {
        const int k = slot.candidates[static_cast<std::size_t>(i)];
        const int d = Distance(query, static_cast<std::size_t>(k));
        if (d < best) {  // candidates are in palette order: the lowest index keeps a tie
            best = d;
            bestIndex = k;
        }
    }
    return bestIndex;
}

const NearestColor::CellSlot& NearestColor::SlotFor(std::uint32_t color) const {
    // The low bits of the key are the red, green and blue cells: an opaque
    // image never has two cells in one slot, and neighbouring cells sit in
    // neighbouring slots.
    const int cell = CellKey(color);
    CellSlot& slot = slots_[static_cast<std::size_t>(cell) & ((std::size_t{1} << kSlotBits) - 1)];
    if (slot.cell != cell) FillSlot(slot, color);
    return slot;
}

void NearestColor::FillSlot(CellSlot& slot, std::uint32_t color) const {
    const int aLo = CellLow(Channel(color, 24)), rLo = CellLow(Channel(color, 16));
    const int gLo = CellLow(Channel(color, 8)), bLo = CellLow(Channel(color, 0));
    const int aHi = aLo + 7, rHi = rLo + 7, gHi = gLo + 7, bHi = bLo + 7;

    const std::size_t n = alpha_.size();
    int bound = INT_MAX;  // the smallest greatest distance of any entry
    for (std::size_t k = 0; k < n; ++k) {
        const int greatest = GreatestDistance(alpha_[k], aLo, aHi) + GreatestDistance(red_[k], rLo, rHi) +
                             GreatestDistance(green_[k], gLo, gHi) + GreatestDistance(blue_[k], bLo, bHi);
        bound = std::min(bound, greatest);
    }

    slot.cell = CellKey(color);
    slot.count = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const int least = LeastDistance(alpha_[k], aLo, aHi) + LeastDistance(red_[k], rLo, rHi) +
                          LeastDistance(green_[k], gLo, gHi) + LeastDistance(blue_[k], bLo, bHi);
        if (least > bound) continue;
        if (slot.count == kInlineCandidates) {
            slot.count = kOverflow;
            return;
        }
        slot.candidates[slot.count++] = static_cast<std::uint8_t>(k);
    }
}

// Walks outward from the query's place in the sorted entries; an entry whose
// sort key alone is farther than the best distance cannot win, nor can any
// beyond it. Entries at exactly the best distance are still visited for the
// tie rule.
int NearestColor::FindSorted(const Query& query) const {
    const int channels[4] = {query.b, query.g, query.r, query.a};  // by shift / 8
    const int key = channels[sortShift_ / 8];
    int best = INT_MAX;
    int bestIndex = -1;
    auto consider = [&](const SortedEntry& s) {
        const int d = Distance(query, static_cast<std::size_t>(s.index));
        if (d < best || (d == best && s.index < bestIndex)) {
            best = d;
            bestIndex = s.index;
        }
    };

    const auto start = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                                        [](const SortedEntry& s, int k) { return s.key < k; });
    auto up = start;
    auto down = start;
    bool upOpen = up != sorted_.end();
    bool downOpen = down != sorted_.begin();
    while (upOpen || downOpen) {
        if (upOpen) {
            if (Square(up->key - key) > best) {
                upOpen = false;
            } else {
                consider(*up);
                upOpen = ++up != sorted_.end();
            }
        }
        if (downOpen) {
            const SortedEntry& s = *(down - 1);
            if (Square(key - s.key) > best) {
                downOpen = false;
            } else {
                consider(s);
                downOpen = --down != sorted_.begin();
            }
        }
    }
    return bestIndex;
}
