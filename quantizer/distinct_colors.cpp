// The distinct colours of an image's counted pixels, with their counts.
#include "quantizer/distinct_colors.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/threads/parallel.h"
#include "quantizer/row_reader.h"

namespace pigmo::quantizer {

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

    // The colours held in the slots [first, last), in slot order.
    template <typename Visit>
    void ForEach(const Visit& visit, std::size_t first = 0, std::size_t last = SIZE_MAX) const {
        last = std::min(last, slots_.size());
        for (std::size_t slot = first; slot < last; ++slot) {
            const std::uint64_t entry = slots_[slot];
            if (entry != 0) visit(static_cast<std::uint32_t>(entry >> 32), static_cast<std::uint32_t>(entry));
        }
    }

    std::size_t Slots() const { return slots_.size(); }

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

// The opaque slots of several bands are counted by parts of the table, a
// part a task, so that no two threads add to one count: each band first
// sorts its pixels' slots into lists by part (the top bits of the slot,
// which hold each block whole), then each part is counted from every
// band's list for it.
constexpr int kPartBits = 6;
constexpr std::size_t kParts = std::size_t{1} << kPartBits;
constexpr int kSlotBits = 24;

// Rows scanned between two reports to the progress, and, for a caller that
// may stop the job, the most slots, blocks or colours of the later steps
// between two looks: an image of noise has millions of colours, which take
// over a second to merge or sort whole.
constexpr std::uint32_t kRowsPerReport = 32;
constexpr std::size_t kSlotsPerLook = std::size_t{1} << 18;
constexpr std::size_t kBlocksPerLook = 1024;
constexpr std::ptrdiff_t kSortedRun = std::ptrdiff_t{1} << 16;

std::size_t PartOf(std::size_t slot) { return slot >> (kSlotBits - kPartBits); }

// Goes through the rows [first, last): each translucent colour into the
// band's table, each opaque one to `opaque(slot)`; false when `progress`
// stopped the scan.
template <typename Opaque>
bool ScanBand(const PixelRows& pixels, int alphaThreshold, std::uint32_t first, std::uint32_t last,
              Table& translucent, const Opaque& opaque, pigmo::JobProgress* progress) {
    const int red = pixels.RedAt(), blue = pixels.BlueAt();
    RowReader rows(pixels);
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = rows.Row(y);
        for (std::uint32_t x = 0; x < pixels.width; ++x) {
            const std::uint8_t* p = row + 4 * std::size_t{x};
            if (static_cast<int>(p[3]) <= alphaThreshold) continue;
            const std::uint32_t color = std::uint32_t{p[3]} << 24 | std::uint32_t{p[red]} << 16 |
                                        std::uint32_t{p[1]} << 8 | std::uint32_t{p[blue]};
            if (p[3] != 255)
                ++translucent.At(color);
            else
                opaque(OpaqueSlot(color));
        }
        if (progress && (y + 1 - first) % kRowsPerReport == 0 && progress->Advance(kRowsPerReport)) return false;
    }
    return true;
}

void Count(std::uint32_t* counts, std::uint8_t* blocks, std::size_t slot) {
    ++counts[slot];
    blocks[slot >> kBlockBits] = 1;
}

bool Stopped(pigmo::JobProgress* progress) { return progress && progress->Advance(0); }

// Adds every colour of `from` to `to`; false when `progress` stopped it.
bool MergeInto(Table& to, const Table& from, pigmo::JobProgress* progress) {
    for (std::size_t first = 0; first < from.Slots(); first += kSlotsPerLook) {
        from.ForEach([&](std::uint32_t color, std::uint32_t count) { to.At(color) += count; }, first,
                     first + kSlotsPerLook);
        if (Stopped(progress)) return false;
    }
    return true;
}

// Rising by colour. The colours are distinct, so the order is the same
// however it is reached: for a caller that may stop the job, in runs
// sorted and then merged, with a look between; false when it stopped.
bool SortByColor(std::vector<DistinctColor>::iterator first, std::vector<DistinctColor>::iterator last,
                 pigmo::JobProgress* progress) {
    const auto less = [](const DistinctColor& a, const DistinctColor& b) { return a.color < b.color; };
    if (!progress) {
        std::sort(first, last, less);
        return true;
    }
    const std::ptrdiff_t n = last - first;
    for (std::ptrdiff_t at = 0; at < n; at += kSortedRun) {
        std::sort(first + at, first + std::min(n, at + kSortedRun), less);
        if (Stopped(progress)) return false;
    }
    for (std::ptrdiff_t run = kSortedRun; run < n; run *= 2) {
        for (std::ptrdiff_t at = 0; at + run < n; at += 2 * run) {
            std::inplace_merge(first + at, first + at + run, first + std::min(n, at + 2 * run), less);
            if (Stopped(progress)) return false;
        }
    }
    return true;
}

}  // namespace

// Every band of rows counts its opaque colours into one table (by parts,
// see PartOf), and its translucent ones into a table of its own, merged in
// band order. The counts add up the same in any order; the opaque colours
// are then read in the order of their slots, the translucent ones sorted
// by value. On several threads the lists of slots take 4 bytes an opaque
// pixel while they last.
DistinctColors::DistinctColors(const PixelRows& pixels, int alphaThreshold, unsigned threads,
                               pigmo::JobProgress* progress) {
    translucent_ = std::make_unique<Table>();
    if (!pixels.Readable() || pixels.width == 0 || pixels.height == 0) return;
    const std::size_t bands = std::min<std::size_t>(threads < 1 ? 1 : threads, pixels.height);
    std::vector<std::uint8_t> blocks(kBlocks, 0);
    std::vector<Table> translucent(bands);
    SparseZeroedArray<std::uint32_t> opaque(kOpaqueColors);
    std::uint32_t* const counts = opaque.data();
    if (bands == 1) {
        if (!ScanBand(pixels, alphaThreshold, 0, pixels.height, translucent[0],
                      [&](std::size_t slot) { Count(counts, blocks.data(), slot); }, progress))
            return;
    } else {
        std::vector<std::vector<std::vector<std::uint32_t>>> lists(bands, std::vector<std::vector<std::uint32_t>>(kParts));
        pigmo::RunTasks(bands, threads, [&](std::size_t band) {
            const auto first = static_cast<std::uint32_t>(pixels.height * band / bands);
            const auto last = static_cast<std::uint32_t>(pixels.height * (band + 1) / bands);
            std::vector<std::vector<std::uint32_t>>& mine = lists[band];
            ScanBand(pixels, alphaThreshold, first, last, translucent[band], [&](std::size_t slot) {
                mine[PartOf(slot)].push_back(static_cast<std::uint32_t>(slot));
            }, progress);
        });
        if (progress && progress->Stopped()) return;
        pigmo::RunTasks(kParts, threads, [&](std::size_t part) {
            if (progress && progress->Advance(0)) return;
            for (std::vector<std::vector<std::uint32_t>>& band : lists) {
                for (std::uint32_t slot : band[part]) Count(counts, blocks.data(), slot);
                std::vector<std::uint32_t>().swap(band[part]);
            }
        });
        if (progress && progress->Stopped()) return;
    }

    for (std::size_t block = 0; block < kBlocks; ++block) {
        if (block % kBlocksPerLook == 0 && Stopped(progress)) return;
        if (!blocks[block]) continue;
        for (std::size_t slot = block << kBlockBits; slot < (block + 1) << kBlockBits; ++slot) {
            if (counts[slot] != 0) colors_.push_back({OpaqueColorAt(slot), counts[slot]});
        }
    }

    opaqueColors_ = colors_.size();
    Table& merged = translucent[0];
    for (std::size_t band = 1; band < bands; ++band) {
        if (!MergeInto(merged, translucent[band], progress)) return;
        translucent[band] = Table();
    }
    colors_.reserve(colors_.size() + merged.Size());
    for (std::size_t first = 0; first < merged.Slots(); first += kSlotsPerLook) {
        merged.ForEach([&](std::uint32_t color, std::uint32_t count) { colors_.push_back({color, count}); }, first,
                       first + kSlotsPerLook);
        if (Stopped(progress)) return;
    }
    if (!SortByColor(colors_.begin() + static_cast<std::ptrdiff_t>(opaqueColors_), colors_.end(), progress)) return;
    *translucent_ = std::move(merged);
}

DistinctColors::~DistinctColors() = default;

void DistinctColors::Label(const std::vector<std::uint8_t>& labels, unsigned threads, pigmo::JobProgress* progress) {
    opaqueLabels_ = std::make_unique<SparseZeroedArray<std::uint8_t>>(kOpaqueColors);
    constexpr std::size_t kColorsPerTask = std::size_t{1} << 16;
    const std::size_t tasks = (opaqueColors_ + kColorsPerTask - 1) / kColorsPerTask;
    pigmo::RunTasks(tasks, threads, [&](std::size_t task) {
        if (Stopped(progress)) return;
        const std::size_t last = std::min(opaqueColors_, (task + 1) * kColorsPerTask);
        for (std::size_t i = task * kColorsPerTask; i < last; ++i)
            (*opaqueLabels_)[OpaqueSlot(colors_[i].color)] = static_cast<std::uint8_t>(labels[i] + 1);
    });
    for (std::size_t i = opaqueColors_; i < colors_.size(); ++i) {
        if ((i - opaqueColors_) % kSlotsPerLook == 0 && Stopped(progress)) return;
        translucent_->At(colors_[i].color) = labels[i];
    }
}

std::uint8_t DistinctColors::TranslucentLabel(std::uint32_t color) const {
    return static_cast<std::uint8_t>(translucent_->Find(color));
}

}  // namespace pigmo::quantizer
