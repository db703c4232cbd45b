#include "quantizer/occupied_cells.h"

#include <algorithm>
#include <bit>

#include "quantizer/scanned_pixel.h"

namespace {

bool Inside(const PerAxis<std::uint8_t>& at, const Box& box) {
    bool inside = true;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        const Axis a = static_cast<Axis>(axis);
        inside &= at[a] > box.low[a] && at[a] <= box.high[a];
    }
    return inside;
}

// Whether `inner` lies within `outer`, both given by their bounds.
bool Within(const Box& inner, const Box& outer) {
    for (int axis = 0; axis < kAxisCount; ++axis) {
        const Axis a = static_cast<Axis>(axis);
        if (inner.low[a] < outer.low[a] || inner.high[a] > outer.high[a]) return false;
    }
    return true;
}

std::uint64_t BoundsKey(const Box& box) {
    std::uint64_t key = 0;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        const Axis a = static_cast<Axis>(axis);
        key = key << 16 | std::uint64_t{box.low[a]} << 8 | box.high[a];
    }
    return key;
}

Box BoxOfKey(std::uint64_t key) {
    Box box;
    for (int axis = kAxisCount - 1; axis >= 0; --axis) {
        const Axis a = static_cast<Axis>(axis);
        box.high[a] = static_cast<std::uint8_t>(key & 0xFF);
        box.low[a] = static_cast<std::uint8_t>(key >> 8 & 0xFF);
        key >>= 16;
    }
    return box;
}

// How many of the latest lists are tried as the source of a new one.
constexpr std::size_t kRecentSources = 8;

// Alpha slowest, blue fastest: the order the dense pass nests its sums in.
int NestingKey(const OccupiedCell& cell) {
    return ((cell.at[Axis::Alpha] * kCellsPerAxis + cell.at[Axis::Red]) * kCellsPerAxis + cell.at[Axis::Green]) *
               kCellsPerAxis +
           cell.at[Axis::Blue];
}

OccupiedCell FreshCell(int cellIndex) {
    OccupiedCell cell{};
    cell.at[Axis::Alpha] = static_cast<std::uint8_t>(cellIndex % kCellsPerAxis);
    cell.at[Axis::Red] = static_cast<std::uint8_t>(cellIndex / kRedStride % kCellsPerAxis);
    cell.at[Axis::Green] = static_cast<std::uint8_t>(cellIndex / kGreenStride % kCellsPerAxis);
    cell.at[Axis::Blue] = static_cast<std::uint8_t>(cellIndex / kBlueStride);
    return cell;
}

void Count(OccupiedCell& cell, std::uint32_t color) {
    const int alpha = static_cast<int>(color >> 24);
    const int red = static_cast<int>(color >> 16 & 0xFF);
    const int green = static_cast<int>(color >> 8 & 0xFF);
    const int blue = static_cast<int>(color & 0xFF);
    cell.sums = cell.sums + Moments{alpha, red, green, blue, 1};
    cell.squares += static_cast<float>(red * red + green * green + alpha * alpha + blue * blue);
}

// Positions in `cells` by cell index: open addressing over a power of two
// of slots, at most half of them used.
class CellSlots {
public:
    explicit CellSlots(std::size_t mostCells)
        : bits_(std::max(4, static_cast<int>(std::bit_width(2 * mostCells)))), slots_(std::size_t{1} << bits_, -1) {}

    // The slot for `cellIndex`: holding its position, or -1 where it goes.
    int& Find(int cellIndex) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = (static_cast<std::uint32_t>(cellIndex) * 0x9E3779B1u) >> (32 - bits_);
        while (slots_[at] >= 0 && keys_[static_cast<std::size_t>(slots_[at])] != cellIndex) at = (at + 1) & mask;
        return slots_[at];
    }

    void Add(int cellIndex, int& slot) {
        slot = static_cast<int>(keys_.size());
        keys_.push_back(cellIndex);
    }

private:
    int bits_;
    std::vector<int> slots_;
    std::vector<int> keys_;  // the cell index at each position
};

}  // namespace

bool CountOccupiedCells(const PixelRows& pixels, int alphaThreshold, std::size_t mostCells,
                        std::vector<OccupiedCell>& cells) {
    cells.clear();
    if (!pixels.Readable()) return true;
    CellSlots slots(std::min<std::uint64_t>(mostCells, pixels.PixelCount()));
    const ChannelOffsets at = OffsetsOf(pixels);
    int lastCell = -1;
    std::size_t lastSlot = 0;
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        const std::uint8_t* row = pixels.Row(y);
        for (std::uint32_t x = 0; x < pixels.width; ++x) {
            const ScannedPixel p = ScanPixel(row + 4 * std::size_t{x}, at, alphaThreshold);
            if (!p.counted) continue;
            // Neighbouring pixels mostly share a cell.
            if (p.cell != lastCell) {
                int& slot = slots.Find(p.cell);
                if (slot < 0) {
                    if (cells.size() == mostCells || cells.size() == 65536) return false;
                    slots.Add(p.cell, slot);
                    cells.push_back(FreshCell(p.cell));
                }
                lastCell = p.cell;
                lastSlot = static_cast<std::size_t>(slot);
            }
            Count(cells[lastSlot], p.color);
        }
    }
    std::sort(cells.begin(), cells.end(),
              [](const OccupiedCell& a, const OccupiedCell& b) { return NestingKey(a) < NestingKey(b); });
    return true;
}

OccupiedBoxSums::OccupiedBoxSums(const std::vector<OccupiedCell>& cells) : cells_(cells) {
    compact_.reserve(cells.size());
    for (const OccupiedCell& cell : cells) compact_.push_back({cell.at, cell.squares});
}

const std::vector<std::uint16_t>& OccupiedBoxSums::CellsOf(const Box& box) const {
    const std::uint64_t key = BoundsKey(box);
    if (key == lastKey_) return *lastList_;
    const auto [found, fresh] = within_.try_emplace(key);
    std::vector<std::uint16_t>& list = found->second;
    lastKey_ = key;
    lastList_ = &list;
    if (!fresh) {
        if (recent_.empty() || recent_.back() != key) recent_.push_back(key);  // the next boxes may be cut from it
        return list;
    }

    const std::vector<std::uint16_t>* source = nullptr;
    for (std::size_t k = recent_.size(); k-- > 0 && recent_.size() - k <= kRecentSources;) {
        const std::vector<std::uint16_t>& candidate = within_.at(recent_[k]);
        if (Within(box, BoxOfKey(recent_[k])) && (source == nullptr || candidate.size() < source->size()))
            source = &candidate;
    }
    if (source != nullptr) {
        for (std::uint16_t i : *source)
            if (Inside(compact_[i].at, box)) list.push_back(i);
    } else {
        for (std::size_t i = 0; i < compact_.size(); ++i)
            if (Inside(compact_[i].at, box)) list.push_back(static_cast<std::uint16_t>(i));
    }
    recent_.push_back(key);
    return list;
}

Moments OccupiedBoxSums::Whole(const Box& box) const {
    Moments sum;
    for (std::uint16_t i : CellsOf(box)) sum = sum + cells_[i].sums;
    return sum;
}

void OccupiedBoxSums::Lower(const Box& box, Axis axis, LowerSums& lower) const {
    LowerSums within{};
    for (std::uint16_t i : CellsOf(box)) {
        const OccupiedCell& cell = cells_[i];
        within[cell.at[axis]] = within[cell.at[axis]] + cell.sums;
    }
    Moments sum;
    for (int p = box.low[axis] + 1; p < box.high[axis]; ++p) {
        sum = sum + within[static_cast<std::size_t>(p)];
        lower[static_cast<std::size_t>(p)] = sum;
    }
}

float OccupiedBoxSums::Squares(const Box& box) const {
    return CornerSquares(box, [this](int a, int r, int g, int b) { return CumulativeSquares(a, r, g, b); });
}

// The dense pass sums along blue into a line, the lines along green into a
// row, the rows along red into a plane and the planes along alpha, each sum
// from zero and in rising coordinates. Walking the occupied cells at or below
// the corner in that nesting order and closing each sum as its coordinate
// moves on makes the same additions, without those of empty cells.
float OccupiedBoxSums::CumulativeSquares(int alpha, int red, int green, int blue) const {
    if (alpha == 0 || red == 0 || green == 0 || blue == 0) return 0.0f;  // the guard planes
    const auto [remembered, fresh] = cumulative_.try_emplace(CellIndex(alpha, red, green, blue), 0.0f);
    if (!fresh) return remembered->second;

    float total = 0.0f, plane = 0.0f, row = 0.0f, line = 0.0f;
    int atAlpha = -1, atRed = -1, atGreen = -1;
    for (const Compact& cell : compact_) {
        const int a = cell.at[Axis::Alpha], r = cell.at[Axis::Red], g = cell.at[Axis::Green];
        if (a > alpha) break;
        if (r > red || g > green || cell.at[Axis::Blue] > blue) continue;
        if (a != atAlpha || r != atRed || g != atGreen) {
            row = row + line;
            line = 0.0f;
            if (a != atAlpha || r != atRed) {
                plane = plane + row;
                row = 0.0f;
                if (a != atAlpha) {
                    total = total + plane;
                    plane = 0.0f;
                }
            }
            atAlpha = a;
            atRed = r;
            atGreen = g;
        }
        line = line + cell.squares;
    }
    row = row + line;
    plane = plane + row;
    total = total + plane;
    remembered->second = total;
    return total;
}
