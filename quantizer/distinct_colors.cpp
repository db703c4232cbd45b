#include "quantizer/distinct_colors.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "platform/threads/parallel.h"
#include "quantizer/row_reader.h"

namespace {

constexpr std::uint32_t kMultiplier = 0x9E3779B1u;  // odd: every value its own hash

// The opaque colours' table holds one count for each of the 2^24 colours;
// those of one block (the colours that share the top five bits of red,
// green and blue, 512 of them) lie together, in 2 KB, so that the run of a
// photograph's neighbouring pixels, which mostly share a block, stays in a
// few lines of memory, and only the pages of the blocks an image has ever
// take memory.
constexpr std::size_t kOpaqueColors = std::size_t{1} << 24;
constexpr std::size_t kBlockBits = 9;
constexpr std::size_t kBlocks = kOpaqueColors >> kBlockBits;

std::size_t OpaqueSlot(std::uint32_t color) { return DistinctColors::OpaqueSlot(color); }

std::uint32_t OpaqueColorAt(std::size_t slot) {
    const auto block = static_cast<std::uint32_t>(slot >> kBlockBits);
    const auto within = static_cast<std::uint32_t>(slot & ((1u << kBlockBits) - 1));
    const std::uint32_t red = (block >> 10) << 3 | within >> 6;
    const std::uint32_t green = ((block >> 5) & 31) << 3 | ((within >> 3) & 7);
    const std::uint32_t blue = (block & 31) << 3 | (within & 7);
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

}  // namespace

// Packed colour and a 32-bit value a slot, by open addressing with linear
// probing, doubled whenever it is half full. A free slot is 0: a counted
// colour has alpha above 0.
class DistinctColors::Table {
public:
    Table() { Resize(10); }

    // The value of `color`, made 0 when new; it holds until the next new
    // colour.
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

    // The value of a colour the table holds, 0 for another.
    std::uint32_t Find(std::uint32_t color) const {
        for (std::size_t slot = SlotOf(color);; slot = (slot + 1) & mask_) {
            const std::uint64_t entry = slots_[slot];
            if (entry >> 32 == color) return static_cast<std::uint32_t>(entry);
            if (entry == 0) return 0;
        }
    }

    template <typename Visit>
    void ForEach(const Visit& visit) const {
        for (std::uint64_t entry : slots_)
            if (entry != 0) visit(static_cast<std::uint32_t>(entry >> 32), static_cast<std::uint32_t>(entry));
    }

    std::size_t Size() const { return used_; }

private:
    std::size_t SlotOf(std::uint32_t color) const { return (color * kMultiplier) >> (32 - bits_); }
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

namespace {

using Table = DistinctColors::Table;

// Counts the rows [first, last): opaque colours into the shared table,
// with atomic additions when bands run at once (`shared`), the others into
// the band's own table. `blocks` marks the blocks of the opaque colours
// seen.
template <bool kShared>
void CountBand(const PixelRows& pixels, int alphaThreshold, std::uint32_t first, std::uint32_t last,
               std::uint32_t* opaque, std::uint8_t* blocks, Table& translucent) {
    const int red = pixels.RedAt(), blue = pixels.BlueAt();
    RowReader rows(pixels);
    // A run of one opaque colour is added at once.
    std::size_t runSlot = 0;
    std::uint32_t run = 0;
    const auto addRun = [&] {
        if (run == 0) return;
        if (kShared) {
            std::atomic_ref<std::uint32_t>(opaque[runSlot]).fetch_add(run, std::memory_order_relaxed);
            std::atomic_ref<std::uint8_t> mark(blocks[runSlot >> kBlockBits]);
            if (mark.load(std::memory_order_relaxed) == 0) mark.store(1, std::memory_order_relaxed);
        } else {
            opaque[runSlot] += run;
            blocks[runSlot >> kBlockBits] = 1;
        }
        run = 0;
    };
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = rows.Row(y);
        for (std::uint32_t x = 0; x < pixels.width; ++x) {
            const std::uint8_t* p = row + 4 * std::size_t{x};
            if (static_cast<int>(p[3]) <= alphaThreshold) continue;
            const std::uint32_t color = std::uint32_t{p[3]} << 24 | std::uint32_t{p[red]} << 16 |
                                        std::uint32_t{p[1]} << 8 | std::uint32_t{p[blue]};
            if (p[3] != 255) {
                ++translucent.At(color);
                continue;
            }
            const std::size_t slot = OpaqueSlot(color);
            if (slot != runSlot) {
                addRun();
                runSlot = slot;
            }
            ++run;
        }
    }
    addRun();
}

}  // namespace

// Every band of rows counts its opaque colours into one table, and its
// translucent ones into a table of its own, merged in band order. The
// counts add up the same in any order; the opaque colours are then read in
// the order of their slots, the translucent ones sorted by value.
DistinctColors::DistinctColors(const PixelRows& pixels, int alphaThreshold, unsigned threads)
    : opaque_(kOpaqueColors) {
    translucent_ = std::make_unique<Table>();
    if (!pixels.Readable() || pixels.width == 0 || pixels.height == 0) return;
    const std::size_t bands = std::min<std::size_t>(threads < 1 ? 1 : threads, pixels.height);
    std::vector<std::uint8_t> blocks(kBlocks, 0);
    std::vector<Table> translucent(bands);
    pigmo::RunTasks(bands, threads, [&](std::size_t band) {
        const auto first = static_cast<std::uint32_t>(pixels.height * band / bands);
        const auto last = static_cast<std::uint32_t>(pixels.height * (band + 1) / bands);
        if (bands > 1)
            CountBand<true>(pixels, alphaThreshold, first, last, opaque_.data(), blocks.data(), translucent[band]);
        else
            CountBand<false>(pixels, alphaThreshold, first, last, opaque_.data(), blocks.data(), translucent[band]);
    });

    for (std::size_t block = 0; block < kBlocks; ++block) {
        if (!blocks[block]) continue;
        for (std::size_t slot = block << kBlockBits; slot < (block + 1) << kBlockBits; ++slot) {
            if (opaque_[slot] == 0) continue;
            colors_.push_back({OpaqueColorAt(slot), opaque_[slot]});
            opaque_[slot] = static_cast<std::uint32_t>(colors_.size());  // position + 1
        }
    }

    Table& merged = translucent[0];
    for (std::size_t band = 1; band < bands; ++band) {
        translucent[band].ForEach([&](std::uint32_t color, std::uint32_t count) { merged.At(color) += count; });
        translucent[band] = Table();
    }
    const std::size_t opaqueColors = colors_.size();
    merged.ForEach([&](std::uint32_t color, std::uint32_t count) { colors_.push_back({color, count}); });
    std::sort(colors_.begin() + static_cast<std::ptrdiff_t>(opaqueColors), colors_.end(),
              [](const DistinctColor& a, const DistinctColor& b) { return a.color < b.color; });
    for (std::size_t i = opaqueColors; i < colors_.size(); ++i) merged.At(colors_[i].color) = static_cast<std::uint32_t>(i);
    *translucent_ = std::move(merged);
}

DistinctColors::~DistinctColors() = default;

void DistinctColors::Relabel(const std::vector<std::uint8_t>& labels, unsigned threads) {
    std::size_t opaqueColors = 0;
    while (opaqueColors < colors_.size() && colors_[opaqueColors].color >> 24 == 0xFF) ++opaqueColors;
    opaqueLabels_ = std::make_unique<SparseZeroedArray<std::uint8_t>>(kOpaqueColors);
    const std::size_t tasks = (opaqueColors + 65535) / 65536;
    pigmo::RunTasks(tasks, threads, [&](std::size_t task) {
        const std::size_t last = std::min(opaqueColors, (task + 1) * 65536);
        for (std::size_t i = task * 65536; i < last; ++i)
            (*opaqueLabels_)[OpaqueSlot(colors_[i].color)] = static_cast<std::uint8_t>(labels[i] + 1);
    });
    for (std::size_t i = opaqueColors; i < colors_.size(); ++i) translucent_->At(colors_[i].color) = labels[i];
}

std::uint32_t DistinctColors::TranslucentPosition(std::uint32_t color) const { return translucent_->Find(color); }
