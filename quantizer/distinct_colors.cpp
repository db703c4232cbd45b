// The distinct colours of an image's counted pixels, with their counts.
#include "quantizer/distinct_colors.h"

#ifdef __x86_64__
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/memory/zeroed_allocator.h"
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
// colour has alpha above 0. Doubling a table of millions of colours takes a
// tenth of a second, so it looks at the progress it follows as it goes.
class DistinctColors::Table {
public:
    Table() { Resize(10); }

    // The progress a growth looks at; none for null.
    void Follow(pigmo::JobProgress* progress) { progress_ = progress; }

    // The value of `color`, made 0 when new; it holds until the next new
    // colour. Once the progress followed stops a growth, a value of no
    // colour, and the table is unfinished.
    std::uint32_t& At(std::uint32_t color) {
        if (stopped_) return discarded_;
        for (std::size_t slot = SlotOf(color, bits_);; slot = (slot + 1) & mask_) {
            std::uint64_t& entry = slots_[slot];
            if (entry == 0) {
                if (2 * (used_ + 1) > slots_.size()) {
                    if (!Resize(bits_ + 1)) {
                        stopped_ = true;
                        return discarded_;
                    }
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
        for (std::size_t slot = SlotOf(color, bits_);; slot = (slot + 1) & mask_) {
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
    // Slots cleared or moved between two looks at the progress.
    static constexpr std::size_t kSlotsPerLook = std::size_t{1} << 18;

    static std::size_t SlotOf(std::uint32_t color, int bits) { return (color * kMultiplier) >> (32 - bits); }
    static std::uint32_t& ValueOf(std::uint64_t& entry) { return reinterpret_cast<std::uint32_t*>(&entry)[0]; }

    bool Stopped() const { return progress_ && progress_->Advance(0); }

    // 2^bits slots, each colour moved into them; false, the table as it
    // was, when the progress stopped it.
    bool Resize(int bits) {
        const std::size_t size = std::size_t{1} << bits;
        std::vector<std::uint64_t> fresh;
        fresh.reserve(size);
        for (std::size_t at = 0; at < size; at += kSlotsPerLook) {
            fresh.resize(std::min(size, at + kSlotsPerLook), 0);
            if (Stopped()) return false;
        }
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (i % kSlotsPerLook == kSlotsPerLook - 1 && Stopped()) return false;
            const std::uint64_t entry = slots_[i];
            if (entry == 0) continue;
            std::size_t slot = SlotOf(static_cast<std::uint32_t>(entry >> 32), bits);
            while (fresh[slot] != 0) slot = (slot + 1) & (size - 1);
            fresh[slot] = entry;
        }
        slots_ = std::move(fresh);
        bits_ = bits;
        mask_ = size - 1;
        return true;
    }

    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
    int bits_ = 0;
    pigmo::JobProgress* progress_ = nullptr;
    bool stopped_ = false;
    std::uint32_t discarded_ = 0;
};

static_assert(std::endian::native == std::endian::little, "a slot's value is its low half");

namespace {

using Table = DistinctColors::Table;

// Rows scanned between two reports to the progress, and, for a caller that
// may stop the job, the most slots, blocks or colours of the later steps
// between two looks: an image of noise has millions of colours, which take
// over a second to merge or sort whole.
constexpr std::uint32_t kRowsPerReport = 32;
constexpr std::size_t kSlotsPerLook = std::size_t{1} << 18;
constexpr std::size_t kBlocksPerLook = 1024;
// Tasks that count the blocks of several bands' pixels.
constexpr std::size_t kCountTasks = 64;
constexpr std::ptrdiff_t kSortedRun = std::ptrdiff_t{1} << 16;

// Goes through the rows [first, last): each translucent colour to
// `translucent(color)`, each opaque one to `opaque(slot)`; tells `progress`
// `weight` of each row; false when it stopped the scan.
template <typename Translucent, typename Opaque>
bool ScanBand(const PixelRows& pixels, int alphaThreshold, std::uint32_t first, std::uint32_t last,
              const Translucent& translucent, const Opaque& opaque, std::uint32_t weight,
              pigmo::JobProgress* progress) {
    const int red = pixels.RedAt(), blue = pixels.BlueAt();
    RowReader rows(pixels);
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = rows.Row(y);
        for (std::uint32_t x = 0; x < pixels.width; ++x) {
            const std::uint8_t* p = row + 4 * std::size_t{x};
            if (static_cast<int>(p[3]) <= alphaThreshold) continue;
            const std::uint32_t color = PackedArgb(p, red, blue);
            if (p[3] != 255)
                translucent(color);
            else
                opaque(OpaqueSlot(color));
        }
        if (progress && (y + 1 - first) % kRowsPerReport == 0 && progress->Advance(weight * kRowsPerReport))
            return false;
    }
    return true;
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

// The rows [first, last) of band `band` of `bands`.
struct BandRows {
    std::uint32_t first, last;
};
BandRows RowsOf(const PixelRows& pixels, std::size_t band, std::size_t bands) {
    return {static_cast<std::uint32_t>(pixels.height * band / bands),
            static_cast<std::uint32_t>(pixels.height * (band + 1) / bands)};
}

// On several threads each band first sorts its opaque pixels by block, by
// counting: it counts its pixels of every block, which gives each block its
// run of the band's part of one array, and each pixel leaves there its
// place within its block. Each block is then counted whole, by one task, in
// 2 KB of its own, from every band's run of it. No two threads write one
// count, the band reads its rows the second time from the caches, and no
// table of every colour is needed: 2 bytes a pixel while it lasts. The
// translucent colours go to each band's table. Appends the opaque colours
// in the order of their slots; false when `progress` stopped it.
bool CountByBlocks(const PixelRows& pixels, int alphaThreshold, std::vector<Table>& translucent,
                   std::vector<DistinctColor>& colors, unsigned threads, pigmo::JobProgress* progress) {
    const std::size_t bands = translucent.size();
    // Fresh pages, huge where the kernel gives them: written whole by the
    // bands at once, which would otherwise wait on one another to fault in
    // thousands of small ones.
    ZeroedArray<std::uint16_t> within(pixels.PixelCount());
    // Per band and block, where the band's run of the block starts in
    // `within`; and where the band's part ends.
    ZeroedArray<std::size_t> runs(bands * (kBlocks + 1));
    pigmo::RunTasks(bands, threads, [&](std::size_t band) {
        const BandRows rows = RowsOf(pixels, band, bands);
        std::size_t* start = runs.data() + band * (kBlocks + 1);
        std::vector<std::uint32_t> counts(kBlocks, 0);
        if (!ScanBand(pixels, alphaThreshold, rows.first, rows.last,
                      [&](std::uint32_t color) { ++translucent[band].At(color); },
                      [&](std::size_t slot) { ++counts[slot >> kBlockBits]; }, 0, progress))
            return;
        std::size_t next = std::size_t{rows.first} * pixels.width;
        for (std::size_t block = 0; block < kBlocks; ++block) {
            start[block] = next;
            next += counts[block];
        }
        start[kBlocks] = next;
        std::vector<std::size_t> place(start, start + kBlocks);
        ScanBand(pixels, alphaThreshold, rows.first, rows.last, [](std::uint32_t) {},
                 [&](std::size_t slot) {
                     within[place[slot >> kBlockBits]++] = static_cast<std::uint16_t>(slot & ((1u << kBlockBits) - 1));
                 },
                 1, progress);
    });
    if (Stopped(progress)) return false;
    // The tasks take runs of blocks of about as many pixels each: a
    // photograph's pixels crowd into a few of them.
    std::vector<std::size_t> before(kBlocks + 1, 0);  // pixels in the blocks before each
    for (std::size_t band = 0; band < bands; ++band) {
        const std::size_t* start = runs.data() + band * (kBlocks + 1);
        for (std::size_t block = 0; block < kBlocks; ++block) before[block + 1] += start[block + 1] - start[block];
    }
    for (std::size_t block = 0; block < kBlocks; ++block) before[block + 1] += before[block];
    std::vector<std::size_t> taskStart(kCountTasks + 1, kBlocks);
    for (std::size_t task = 0; task < kCountTasks; ++task)
        taskStart[task] = static_cast<std::size_t>(
            std::lower_bound(before.begin(), before.end() - 1, before[kBlocks] * task / kCountTasks) - before.begin());
    // `visit(slot, count)` for each colour of a task's blocks.
    const auto eachColor = [&](std::size_t task, const auto& visit) {
        std::uint32_t counts[std::size_t{1} << kBlockBits];
        for (std::size_t block = taskStart[task]; block < taskStart[task + 1]; ++block) {
            if (before[block] == before[block + 1]) continue;
            std::fill(std::begin(counts), std::end(counts), 0u);
            for (std::size_t band = 0; band < bands; ++band) {
                const std::size_t* start = runs.data() + band * (kBlocks + 1);
                for (std::size_t i = start[block]; i < start[block + 1]; ++i) ++counts[within[i]];
            }
            for (std::size_t w = 0; w < std::size(counts); ++w)
                if (counts[w] != 0) visit(block << kBlockBits | w, counts[w]);
        }
    };
    std::vector<std::size_t> firstOf(kCountTasks + 1, 0);
    pigmo::RunTasks(kCountTasks, threads, [&](std::size_t task) {
        if (Stopped(progress)) return;
        std::size_t n = 0;
        eachColor(task, [&](std::size_t, std::uint32_t) { ++n; });
        firstOf[task + 1] = n;
    });
    if (Stopped(progress)) return false;
    for (std::size_t task = 0; task < kCountTasks; ++task) firstOf[task + 1] += firstOf[task];
    const std::size_t opaqueFirst = colors.size();
    colors.resize(opaqueFirst + firstOf[kCountTasks]);
    pigmo::RunTasks(kCountTasks, threads, [&](std::size_t task) {
        if (Stopped(progress)) return;
        DistinctColor* at = colors.data() + opaqueFirst + firstOf[task];
        eachColor(task, [&](std::size_t slot, std::uint32_t count) { *at++ = {OpaqueColorAt(slot), count}; });
    });
    return !Stopped(progress);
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

// One band of rows counts its opaque colours into a table of every colour,
// several sort them by block first (see CountByBlocks); each band counts
// its translucent ones into a table of its own, merged in band order. The
// counts add up the same in any order; the opaque colours are then read in
// the order of their slots, the translucent ones sorted by value.
DistinctColors::DistinctColors(const PixelRows& pixels, int alphaThreshold, unsigned threads,
                               pigmo::JobProgress* progress) {
    translucent_ = std::make_unique<Table>();
    if (!pixels.Readable() || pixels.width == 0 || pixels.height == 0) return;
    const std::size_t bands = std::min<std::size_t>(threads < 1 ? 1 : threads, pixels.height);
    std::vector<Table> translucent(bands);
    for (Table& table : translucent) table.Follow(progress);
    if (bands == 1) {
        std::vector<std::uint8_t> blocks(kBlocks, 0);
        SparseZeroedArray<std::uint32_t> opaque(kOpaqueColors);
        std::uint32_t* const counts = opaque.data();
        if (!ScanBand(pixels, alphaThreshold, 0, pixels.height, [&](std::uint32_t color) { ++translucent[0].At(color); },
                      [&](std::size_t slot) {
                          ++counts[slot];
                          blocks[slot >> kBlockBits] = 1;
                      },
                      1, progress))
            return;
        for (std::size_t block = 0; block < kBlocks; ++block) {
            if (block % kBlocksPerLook == 0 && Stopped(progress)) return;
            if (!blocks[block]) continue;
            for (std::size_t slot = block << kBlockBits; slot < (block + 1) << kBlockBits; ++slot)
                if (counts[slot] != 0) colors_.push_back({OpaqueColorAt(slot), counts[slot]});
        }
    } else if (!CountByBlocks(pixels, alphaThreshold, translucent, colors_, threads, progress)) {
        return;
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
    merged.Follow(nullptr);
    *translucent_ = std::move(merged);
}

DistinctColors::~DistinctColors() = default;

void DistinctColors::Label(const std::vector<std::uint8_t>& labels, unsigned threads, pigmo::JobProgress* progress) {
    // A word's room past the last slot: LabelRow reads the label of a slot
    // as the low byte of the four from it.
    opaqueLabels_ = std::make_unique<SparseZeroedArray<std::uint8_t>>(kOpaqueColors + sizeof(std::uint32_t));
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

namespace {

// Each colour of the row in turn, as LabelOf gives it; `previous`, the last
// colour looked up, and its label spare a lookup for runs of one colour.
struct RowLabels {
    const DistinctColors& colors;
    const std::uint8_t* row;
    int red, blue, alphaThreshold;
    std::uint8_t transparent;
    std::uint8_t* out;
    std::uint32_t previous = 0;  // no counted colour: alpha 0
    std::uint8_t previousLabel = 0;

    void Label(std::size_t first, std::size_t last) {
        for (std::size_t x = first; x < last; ++x) {
            const std::uint8_t* p = row + 4 * x;
            if (static_cast<int>(p[3]) <= alphaThreshold) {
                out[x] = transparent;
                continue;
            }
            const std::uint32_t color = PackedArgb(p, red, blue);
            if (color != previous) {
                previous = color;
                previousLabel = colors.LabelOf(color);
            }
            out[x] = previousLabel;
        }
    }
};

#ifdef __x86_64__
// Eight opaque pixels at a time: their slots (OpaqueSlot) worked out side
// by side and their labels read in one gather, as the low byte of the word
// at each slot; a group of eight with any pixel not opaque goes the plain
// way. The same labels as LabelOf's.
__attribute__((target("avx2"))) void LabelOpaqueRowAvx2(RowLabels& labels, const std::uint8_t* table,
                                                        std::size_t width) {
    const __m256i byte = _mm256_set1_epi32(0xFF), low3 = _mm256_set1_epi32(7), one = _mm256_set1_epi8(1);
    // Byte 0 of each word of a 128-bit lane to the lane's first four bytes.
    const __m256i firstBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                                12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const int redShift = 8 * labels.red, blueShift = 8 * labels.blue;
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(labels.row + 4 * x));
        const __m256i opaque = _mm256_cmpeq_epi32(_mm256_srli_epi32(v, 24), byte);
        if (_mm256_movemask_epi8(opaque) != -1) {
            labels.Label(x, x + 8);
            continue;
        }
        const __m256i r = _mm256_and_si256(_mm256_srl_epi32(v, _mm_cvtsi32_si128(redShift)), byte);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
        const __m256i b = _mm256_and_si256(_mm256_srl_epi32(v, _mm_cvtsi32_si128(blueShift)), byte);
        const __m256i block = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(r, 3), 19), _mm256_slli_epi32(_mm256_srli_epi32(g, 3), 14)),
            _mm256_slli_epi32(_mm256_srli_epi32(b, 3), 9));
        const __m256i within = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(r, low3), 6), _mm256_slli_epi32(_mm256_and_si256(g, low3), 3)),
            _mm256_and_si256(b, low3));
        const __m256i slots = _mm256_or_si256(block, within);
        const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), slots, 1);
        // The table holds each label plus one.
        const __m256i packed = _mm256_sub_epi8(_mm256_shuffle_epi8(words, firstBytes), one);
        const auto low = static_cast<std::uint32_t>(_mm256_extract_epi32(packed, 0));
        const auto high = static_cast<std::uint32_t>(_mm256_extract_epi32(packed, 4));
        std::memcpy(labels.out + x, &low, 4);
        std::memcpy(labels.out + x + 4, &high, 4);
    }
    labels.Label(x, width);
}
#endif

}  // namespace

void DistinctColors::LabelRow(const std::uint8_t* row, std::uint32_t width, int redAt, int alphaThreshold,
                              std::uint8_t transparent, std::uint8_t* out) const {
    RowLabels labels{*this, row, redAt, 2 - redAt, alphaThreshold, transparent, out};
#ifdef __x86_64__
    // Opaque pixels are counted only below alpha 255.
    if (alphaThreshold < 255 && __builtin_cpu_supports("avx2")) {
        LabelOpaqueRowAvx2(labels, opaqueLabels_->data(), width);
        return;
    }
#endif
    labels.Label(0, width);
}

std::uint8_t DistinctColors::TranslucentLabel(std::uint32_t color) const {
    return static_cast<std::uint8_t>(translucent_->Find(color));
}

}  // namespace pigmo::quantizer
