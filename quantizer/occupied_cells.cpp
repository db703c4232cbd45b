// The statistics of an image with few colours: its occupied cells.
#include "quantizer/occupied_cells.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "quantizer/quantizer_settings.h"
#include "quantizer/row_reader.h"
#include "quantizer/scanned_pixel.h"

namespace pigmo::quantizer {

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
    RowReader rows(pixels);
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        const std::uint8_t* row = rows.Row(y);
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

OccupiedBoxSums::OccupiedBoxSums(const std::vector<OccupiedCell>& cells) : cells_(cells), within_(2 * kMostColors) {
    remembered_.reserve(2 * kMostColors);
    at_.reserve(cells.size());
    narrow_.reserve(cells.size());
    std::int64_t pixels = 0;
    for (const OccupiedCell& cell : cells) {
        at_.push_back(cell.at);
        const Moments& m = cell.sums;
        narrow_.push_back({static_cast<std::uint32_t>(m.alpha), static_cast<std::uint32_t>(m.red),
                           static_cast<std::uint32_t>(m.green), static_cast<std::uint32_t>(m.blue),
                           static_cast<std::uint32_t>(m.weight)});
        pixels += m.weight;
    }
    // 2^24 pixels of 255 sum to less than 2^32.
    if (pixels > std::int64_t{1} << 24) throw std::length_error("too many pixels for the list of occupied cells");
    // Alpha is the slowest coordinate of the order, so each plane is a run.
    std::uint32_t first = 0;
    for (std::uint32_t i = 1; i <= cells.size(); ++i) {
        if (i == cells.size() || at_[i][Axis::Alpha] != at_[first][Axis::Alpha]) {
            AddPlane(first, i);
            first = i;
        }
    }
}

// The dense pass sums along blue into a line, the lines along green into a
// row, the rows along red into a plane and the planes along alpha, each sum
// from zero and in rising coordinates. Over the plane's own coordinates the
// same recurrence makes the same additions, less those of empty cells,
// which add zero: its value at a coordinate it lacks is its value at the
// highest one below.
void OccupiedBoxSums::AddPlane(std::uint32_t first, std::uint32_t end) {
    Plane plane;
    plane.alpha = at_[first][Axis::Alpha];
    plane.first = static_cast<std::uint32_t>(planeSquares_.size());
    std::array<std::uint32_t, kAxisCount> counts{};
    for (Axis axis : {Axis::Red, Axis::Green, Axis::Blue}) {
        std::array<bool, kCellsPerAxis> has{};
        for (std::uint32_t i = first; i < end; ++i) has[at_[i][axis]] = true;
        std::uint8_t index = 0;
        for (std::size_t c = 0; c < has.size(); ++c) {
            index = static_cast<std::uint8_t>(index + has[c]);
            plane.atOrBelow[axis][c] = index;
        }
        counts[static_cast<std::size_t>(axis)] = index;
    }
    const std::uint32_t reds = counts[static_cast<std::size_t>(Axis::Red)];
    plane.greens = counts[static_cast<std::size_t>(Axis::Green)];
    plane.blues = counts[static_cast<std::size_t>(Axis::Blue)];
    const auto slot = [&plane](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return plane.first + (r * plane.greens + g) * plane.blues + b;
    };
    planeSquares_.resize(plane.first + std::size_t{reds} * plane.greens * plane.blues, 0.0f);
    for (std::uint32_t i = first; i < end; ++i) {
        const PerAxis<std::uint8_t>& at = at_[i];
        planeSquares_[slot(plane.atOrBelow[Axis::Red][at[Axis::Red]] - 1u,
                           plane.atOrBelow[Axis::Green][at[Axis::Green]] - 1u,
                           plane.atOrBelow[Axis::Blue][at[Axis::Blue]] - 1u)] = cells_[i].squares;
    }
    // Three passes, each adding in rising coordinates along one axis: the
    // lines along blue, the rows along green, the planes along red.
    float* const table = planeSquares_.data() + plane.first;
    const std::size_t lineSize = plane.blues, rowSize = std::size_t{plane.greens} * plane.blues;
    // Eight lines at a time, whose sums are independent: one line alone
    // would wait on each addition.
    constexpr std::size_t kInterleaved = 8;
    const std::size_t lines = std::size_t{reds} * plane.greens;
    std::size_t line = 0;
    for (; line + kInterleaved <= lines; line += kInterleaved) {
        float* const at = table + line * lineSize;
        std::array<float, kInterleaved> sums{};
        for (std::size_t b = 0; b < lineSize; ++b)
            for (std::size_t k = 0; k < kInterleaved; ++k) at[k * lineSize + b] = sums[k] = sums[k] + at[k * lineSize + b];
    }
    for (; line < lines; ++line) {
        float* const at = table + line * lineSize;
        float sum = 0.0f;
        for (std::size_t b = 0; b < lineSize; ++b) at[b] = sum = sum + at[b];
    }
    for (std::size_t r = 0; r < reds; ++r) {
        float* const at = table + r * rowSize;
        for (std::size_t k = lineSize; k < rowSize; ++k) at[k] = at[k - lineSize] + at[k];
    }
    for (std::size_t k = rowSize; k < std::size_t{reds} * rowSize; ++k) table[k] = table[k - rowSize] + table[k];
    planes_.push_back(plane);
}

OccupiedBoxSums::Remembered& OccupiedBoxSums::Remember(const Box& box) const {
    const std::uint64_t key = BoundsKey(box);
    if (key == lastKey_) return remembered_[last_];
    bool fresh = false;
    last_ = within_.FindOrAdd(key, static_cast<std::uint32_t>(remembered_.size()), fresh);
    lastKey_ = key;
    if (!fresh) {
        // The next boxes may be cut from it.
        if (recent_.empty() || BoundsKey(recent_.back().bounds) != key) recent_.push_back({box, remembered_[last_].at});
        return remembered_[last_];
    }
    remembered_.emplace_back();

    const RecentList* source = nullptr;
    for (std::size_t k = recent_.size(); k-- > 0 && recent_.size() - k <= kRecentSources;) {
        const RecentList& candidate = recent_[k];
        if (Within(box, candidate.bounds) && (source == nullptr || candidate.at.size < source->at.size))
            source = &candidate;
    }
    ListAt made{static_cast<std::uint32_t>(lists_.size()), 0};
    if (source != nullptr) {
        for (std::uint32_t k = source->at.first; k < source->at.first + source->at.size; ++k) {
            const std::uint16_t i = lists_[k];
            if (Inside(at_[i], box)) lists_.push_back(i);
        }
    } else {
        for (std::size_t i = 0; i < at_.size(); ++i)
            if (Inside(at_[i], box)) lists_.push_back(static_cast<std::uint16_t>(i));
    }
    made.size = static_cast<std::uint32_t>(lists_.size()) - made.first;
    remembered_[last_].at = made;
    recent_.push_back({box, made});
    return remembered_[last_];
}

Moments OccupiedBoxSums::Whole(const Box& box) const {
    Remembered& remembered = Remember(box);
    if (!remembered.summed) {
        Moments sum;
        for (std::uint16_t i : View(remembered.at)) sum = sum + cells_[i].sums;
        remembered.whole = sum;
        remembered.summed = true;
    }
    return remembered.whole;
}

void OccupiedBoxSums::Lower(const Box& box, Axis axis, LowerSums& lower) const {
    const std::uint64_t key = BoundsKey(box);
    if (key != layersKey_) {
        // The cells lie above the low bounds and at or below the high ones.
        for (int a = 0; a < kAxisCount; ++a) {
            auto& layer = layers_[static_cast<std::size_t>(a)];
            std::fill(layer.begin() + box.low[static_cast<Axis>(a)] + 1, layer.begin() + box.high[static_cast<Axis>(a)] + 1,
                      NarrowSums{});
        }
        for (std::uint16_t i : CellsOf(box)) {
            const NarrowSums& cell = narrow_[i];
            for (int a = 0; a < kAxisCount; ++a) {
                NarrowSums& layer = layers_[static_cast<std::size_t>(a)][at_[i][static_cast<Axis>(a)]];
                layer.alpha += cell.alpha;
                layer.red += cell.red;
                layer.green += cell.green;
                layer.blue += cell.blue;
                layer.weight += cell.weight;
            }
        }
        layersKey_ = key;
    }
    const auto& layer = layers_[static_cast<std::size_t>(axis)];
    Moments sum;
    for (int p = box.low[axis] + 1; p < box.high[axis]; ++p) {
        const NarrowSums& at = layer[static_cast<std::size_t>(p)];
        sum = sum + Moments{at.alpha, at.red, at.green, at.blue, at.weight};
        lower[static_cast<std::size_t>(p)] = sum;
    }
}

bool OccupiedBoxSums::MayCut(const Box& box) const { return CellsOf(box).size() > 1; }

float OccupiedBoxSums::Squares(const Box& box) const {
    return CornerSquares(box, [this](int a, int r, int g, int b) { return CumulativeSquares(a, r, g, b); });
}

// The planes' values added in rising alpha, from zero, as the dense pass
// adds them.
float OccupiedBoxSums::CumulativeSquares(int alpha, int red, int green, int blue) const {
    float total = 0.0f;
    for (const Plane& plane : planes_) {
        if (plane.alpha > alpha) break;
        const std::uint32_t r = plane.atOrBelow[Axis::Red][static_cast<std::size_t>(red)];
        const std::uint32_t g = plane.atOrBelow[Axis::Green][static_cast<std::size_t>(green)];
        const std::uint32_t b = plane.atOrBelow[Axis::Blue][static_cast<std::size_t>(blue)];
        if (r == 0 || g == 0 || b == 0) continue;  // adds zero
        total = total + planeSquares_[plane.first + ((r - 1) * plane.greens + g - 1) * plane.blues + b - 1];
    }
    return total;
}

}  // namespace pigmo::quantizer
