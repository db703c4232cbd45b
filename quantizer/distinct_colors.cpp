// The distinct colours of an image's counted pixels, with their counts.
#include "quantizer/distinct_colors.h"

#include <algorithm>
#include <bit>

#include "platform/threads/parallel.h"
#include "quantizer/row_reader.h"

namespace {

constexpr std::uint32_t kMultiplier = 0x9E3779B1u;  // odd: every value its own hash

// A table of packed colour and a 32-bit value per slot, by open addressing
// with linear probing, doubled whenever it is half full.
class ColorTable {
public:
    explicit ColorTable(std::size_t expected) {
        int bits = 10;
        while (bits < 31 && (std::size_t{1} << bits) < 2 * expected) ++bits;
        Resize(bits);
    }

    // The value of `color`, made 0 when new.
    std::uint32_t& At(std::uint32_t color) {
        for (std::size_t slot = SlotOf(color);; slot = (slot + 1) & mask_) {
            std::uint64_t& entry = slots_[slot];
            if (entry == 0) {
                if (2 * (used_ + 1) > slots_.size()) {
                    Resize(bits_ + 1);
                    return At(color);
                }
                ++used_;
                entry = std::uint64_t{color} << 32;
                return ValueOf(entry);
            }
            if (entry >> 32 == color) return ValueOf(entry);
        }
    }

    template <typename Visit>
    void ForEach(const Visit& visit) const {
        for (std::uint64_t entry : slots_)
            if (entry != 0) visit(static_cast<std::uint32_t>(entry >> 32), static_cast<std::uint32_t>(entry));
    }

    std::size_t Size() const { return used_; }

    std::vector<std::uint64_t> Release() { return std::move(slots_); }
    int Shift() const { return 32 - bits_; }

private:
    std::size_t SlotOf(std::uint32_t color) const { return (color * kMultiplier) >> (32 - bits_); }
    // The low half of a slot, in place.
    static std::uint32_t& ValueOf(std::uint64_t& entry) { return reinterpret_cast<std::uint32_t*>(&entry)[0]; }

    void Resize(int bits) {
        std::vector<std::uint64_t> old = std::move(slots_);
        bits_ = bits;
        slots_.assign(std::size_t{1} << bits, 0);
        mask_ = slots_.size() - 1;
        used_ = 0;
        for (std::uint64_t entry : old)
            if (entry != 0) At(static_cast<std::uint32_t>(entry >> 32)) = static_cast<std::uint32_t>(entry);
    }

    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
    int bits_ = 0;
};

static_assert(std::endian::native == std::endian::little, "a slot's value is its low half");

void CountBand(const PixelRows& pixels, int alphaThreshold, std::uint32_t first, std::uint32_t last,
               ColorTable& counts) {
    const int red = pixels.RedAt(), blue = pixels.BlueAt();
    std::uint32_t previous = 0;
    std::uint32_t* previousCount = nullptr;
    RowReader rows(pixels);
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = rows.Row(y);
        for (std::uint32_t x = 0; x < pixels.width; ++x) {
            const std::uint8_t* p = row + 4 * std::size_t{x};
            if (static_cast<int>(p[3]) <= alphaThreshold) continue;
            const std::uint32_t color = std::uint32_t{p[3]} << 24 | std::uint32_t{p[red]} << 16 |
                                        std::uint32_t{p[1]} << 8 | std::uint32_t{p[blue]};
            // Neighbours share colours often enough to spare the lookup;
            // the reference holds until the table grows, which only the
            // lookup of another colour makes it do.
            if (color != previous || !previousCount) {
                previousCount = &counts.At(color);
                previous = color;
            }
            ++*previousCount;
        }
    }
}

}  // namespace

DistinctColors::DistinctColors(const PixelRows& pixels, int alphaThreshold, unsigned threads) {
    if (!pixels.Readable() || pixels.width == 0 || pixels.height == 0) {
        ColorTable none(0);
        shift_ = none.Shift();
        slots_ = none.Release();
        return;
    }
    const std::size_t bands = std::min<std::size_t>(threads < 1 ? 1 : threads, pixels.height);
    std::vector<ColorTable> bandCounts;
    bandCounts.reserve(bands);
    for (std::size_t band = 0; band < bands; ++band) bandCounts.emplace_back(std::size_t{1} << 12);
    pigmo::RunTasks(bands, threads, [&](std::size_t band) {
        const auto first = static_cast<std::uint32_t>(pixels.height * band / bands);
        const auto last = static_cast<std::uint32_t>(pixels.height * (band + 1) / bands);
        CountBand(pixels, alphaThreshold, first, last, bandCounts[band]);
    });

    // Counts add up the same in any order; the list is then put in the
    // order of the values, which no band decides.
    ColorTable& counts = bandCounts[0];
    for (std::size_t band = 1; band < bands; ++band) {
        bandCounts[band].ForEach([&](std::uint32_t color, std::uint32_t count) { counts.At(color) += count; });
        bandCounts[band] = ColorTable(0);
    }
    colors_.reserve(counts.Size());
    counts.ForEach([&](std::uint32_t color, std::uint32_t count) { colors_.push_back({color, count}); });
    std::sort(colors_.begin(), colors_.end(),
              [](const DistinctColor& a, const DistinctColor& b) { return a.color < b.color; });
    for (std::size_t i = 0; i < colors_.size(); ++i) counts.At(colors_[i].color) = static_cast<std::uint32_t>(i);
    shift_ = counts.Shift();
    slots_ = counts.Release();
}

std::uint32_t DistinctColors::PositionOf(std::uint32_t color) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = (color * kMultiplier) >> shift_;; slot = (slot + 1) & mask) {
        const std::uint64_t entry = slots_[slot];
        if (entry >> 32 == color) return static_cast<std::uint32_t>(entry);
        if (entry == 0) return 0;  // not a counted colour of the image
    }
}
