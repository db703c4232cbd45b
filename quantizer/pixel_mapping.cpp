// Every pixel mapped to its nearest box colour, and the refined palette.
#include "quantizer/pixel_mapping.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/threads/parallel.h"
#include "quantizer/box_palette.h"
#include "quantizer/color_cache.h"
#include "quantizer/mapped_mean.h"
#include "quantizer/nearest_color.h"
#include "quantizer/opaque_color_table.h"
#include "quantizer/quantizer_settings.h"
#include "quantizer/row_reader.h"
#include "quantizer/scanned_pixel.h"

namespace pigmo::quantizer {

namespace {

// The table pays for its pages once an image has enough pixels to repeat
// their colours: measured on a photograph scaled down, from about 0.8
// megapixels at one thread. Taken whole on many threads, its 16 MB pay from
// about 8 megapixels (3 megapixels: 57.5 ms against 55.8 at 15 threads; 8.7
// megapixels: 89.5 against 92.5 at 4).
constexpr std::uint64_t kLeastPixelsForOpaqueTable = std::uint64_t{1} << 20;
constexpr std::uint64_t kLeastPixelsForPopulatedTable = std::uint64_t{1} << 23;
// The bench photographs fill 1,143 to 6,173 of the plane's 35,937 cells, in
// clusters, so that the lines of the table they read stay in the caches.
// Noise fills every cell and repeats no colour: each lookup would then miss
// the caches and still search (RGB noise of 3000 x 3000 at one thread,
// 1.35 s against 0.64 through the cache).
constexpr std::size_t kMostCellsForOpaqueTable = 8192;

bool UsesOpaqueTable(std::uint64_t pixels, std::size_t colorCount, unsigned threads, std::size_t opaqueCells) {
    const std::uint64_t least =
        threads >= OpaqueColorTable::kLeastThreadsToPopulate ? kLeastPixelsForPopulatedTable : kLeastPixelsForOpaqueTable;
    return pixels >= least && colorCount <= OpaqueColorTable::kMostEntries && opaqueCells > 0 &&
           opaqueCells <= kMostCellsForOpaqueTable;
}

// Sums of the pixels mapped to each index, exact in 64 bits, so that sums
// made over parts of the image add up to the same totals in any grouping.
// Alpha sums the pixels' own alpha, not the adjusted one they were matched
// with, so that an entry is as opaque as the pixels it stands for.
struct Accumulators {
    explicit Accumulators(std::size_t size) : alpha(size), red(size), green(size), blue(size), count(size) {}

    void Merge(const Accumulators& other) {
        for (std::size_t i = 0; i < count.size(); ++i) {
            alpha[i] += other.alpha[i];
            red[i] += other.red[i];
            green[i] += other.green[i];
            blue[i] += other.blue[i];
            count[i] += other.count[i];
        }
    }

    std::uint32_t Mean(std::size_t i) const { return MappedMean(alpha[i], red[i], green[i], blue[i], count[i]); }

    std::vector<std::int64_t> alpha, red, green, blue, count;
};

struct MappingInput {
    const PixelRows& pixels;
    const std::vector<std::uint32_t>& colors;
    const NearestColor& nearest;  // shared: its search reads and writes nothing shared
    OpaqueColorTable* opaque;     // shared; null where the tasks' caches serve alone
    std::size_t colorCount;
    int alphaThreshold;
    pigmo::JobProgress* progress;  // null where no caller asks
    int translucentSlotBits;       // the most slots of each task's cache of translucent colours beside the table
};

// Beside the opaque table, a cache of translucent colours larger than the
// tasks' own caches: read a block at a time, its loads overlap, and what it
// then spares is searches. A photograph under an alpha ramp (15.9
// megapixels, 1.9 million translucent colours) misses 3.1 million times in
// 2^16 slots and 2.5 million times in 2^18, 1 MB. At one thread the whole
// call took 112 to 116 ms with 2^18 slots, 119 to 125 with 2^17, and no
// less with 2^19 or 2^20, whose loads wait on memory longer than the
// searches they spare. The tasks share a budget of 2^21 slots, 8 MB.
int TranslucentSlotBits(std::size_t tasks) {
    int bits = 16;
    while (bits < 18 && (std::size_t{1} << (bits + 1)) * tasks <= (std::size_t{1} << 21)) ++bits;
    return bits;
}

// Rows mapped between two reports to the progress.
constexpr std::uint32_t kRowsPerReport = 32;

// The index `memo` (the opaque table or a cache) holds for `color`; when it
// holds none, the one `search` finds, which it then holds.
template <typename Memo, typename Search>
int Remembered(Memo& memo, std::uint32_t color, const Search& search) {
    int idx = memo.Find(color);
    if (idx < 0) {
        idx = search(color);
        memo.Store(color, idx);
    }
    return idx;
}

// Maps the rows [first, last) into `indices` and sums them into `sums`
// with the task's cache alone. What the loop reads is held in locals: an
// index is a byte, and a store of a byte may alias any object the loop
// would otherwise have to read again after every pixel, the sums' arrays
// and the settings among them.
void MapRowsThroughCache(const MappingInput& in, std::uint32_t first, std::uint32_t last, std::uint8_t* indices,
                         Accumulators& sums) {
    const std::size_t colorCount = in.colorCount;
    const int alphaThreshold = in.alphaThreshold;
    const NearestColor& nearest = in.nearest;
    const auto transparent = static_cast<std::uint8_t>(colorCount);
    // The box label stands only when there is no colour to search, and it
    // is then 0 for every cell.
    const bool searchable = !in.colors.empty();
    const auto search = [searchable, &nearest](std::uint32_t color) { return searchable ? nearest.Find(color) : 0; };
    // The cache is the task's own, sized by its pixels. The search is shared.
    ColorCache colorCache(std::size_t{last - first} * in.pixels.width);
    std::int64_t* const alphaSums = sums.alpha.data();
    std::int64_t* const redSums = sums.red.data();
    std::int64_t* const greenSums = sums.green.data();
    std::int64_t* const blueSums = sums.blue.data();
    std::int64_t* const counts = sums.count.data();
    const ChannelOffsets at = OffsetsOf(in.pixels);
    const std::size_t width = in.pixels.width;
    RowReader rows(in.pixels);
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = rows.Row(y);
        std::uint8_t* out = indices + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const ScannedPixel p = ScanPixel(row + 4 * x, at, alphaThreshold);
            if (!p.counted) {
                out[x] = transparent;
                continue;
            }
            const int idx = Remembered(colorCache, p.color, search);
            if (static_cast<std::size_t>(idx) < colorCount + 1) {
                alphaSums[idx] += row[4 * x + 3];  // the pixel's own alpha
                redSums[idx] += (p.color >> 16) & 0xFF;
                greenSums[idx] += (p.color >> 8) & 0xFF;
                blueSums[idx] += p.color & 0xFF;
                counts[idx] += 1;
            }
            out[x] = static_cast<std::uint8_t>(idx);
        }
        if (in.progress && (y + 1 - first) % kRowsPerReport == 0 && in.progress->Advance(kRowsPerReport)) return;
    }
}

// Through the opaque table, a row is mapped a block of pixels at a time,
// each step of the mapping a loop of its own over the block: the pixels'
// slots in the table, the table's bytes, the colours it does not know yet,
// the indices, and the sums. Apart, the loops carry no chain from pixel to
// pixel: the table's loads of a block are all under way at once, where one
// loop would wait on each before it searches or sums, and neighbours that
// take the same index add to different banks of sums, so that no addition
// waits on the store of the one before. Measured at one thread on the bench
// photographs (13 to 16 megapixels), the stage went from 68 to 39 ms.
constexpr std::size_t kMappingBlock = 1024;
constexpr std::size_t kSumBanks = 4;

struct TableBlock {
    std::uint32_t slot[kMappingBlock];   // each pixel's byte in the opaque table
    std::uint32_t color[kMappingBlock];  // packed ARGB with the adjusted alpha: what a translucent colour is known by
    std::uint8_t opaque[kMappingBlock];  // 0xFF when counted with adjusted alpha 255: a colour the table holds
    std::uint8_t counted[kMappingBlock];  // 0xFF when above the threshold
    bool allOpaque;                       // every pixel of the block is counted with adjusted alpha 255
    // Index + 1 modulo 256 (the transparent entry 255 is then 0), and 0
    // while not known.
    std::uint8_t known[kMappingBlock];
    std::uint16_t unknown[kMappingBlock];  // where known is 0, in scan order
};

// Whether a pixel of this alpha is counted in the table's colours: above
// the threshold, with an adjusted alpha of 255. A mod 70 as A - 70 (A / 70),
// the quotient a multiply and a shift (exact for every byte), so that the
// loop runs the test for many pixels at once.
constexpr std::uint32_t QuotientBy70(std::uint32_t alpha) { return (alpha * 937) >> 16; }
constexpr bool QuotientBy70IsExact() {
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha)
        if (QuotientBy70(alpha) != alpha / kAlphaModulus) return false;
    return true;
}
static_assert(kAlphaModulus == 70 && QuotientBy70IsExact());

#define PIGMO_INLINE inline __attribute__((always_inline))

PIGMO_INLINE void FindSlots(const std::uint8_t* pixels, std::size_t n, ChannelOffsets at, int alphaThreshold,
                            TableBlock& block) {
    const unsigned redShift = 8 * static_cast<unsigned>(at.red);
    const unsigned blueShift = 8 * static_cast<unsigned>(at.blue);
    // Thresholds below 0 count every pixel, as 0 does: no alpha is below it.
    const auto threshold = static_cast<std::uint32_t>(alphaThreshold < 0 ? -1 : alphaThreshold);
    const bool everyAlpha = alphaThreshold < 0;
    for (std::size_t j = 0; j < n; ++j) {
        std::uint32_t word;
        std::memcpy(&word, pixels + 4 * j, sizeof word);
        const std::uint32_t red = word >> redShift & 0xFF, green = word >> 8 & 0xFF, blue = word >> blueShift & 0xFF;
        const std::uint32_t alpha = word >> 24;
        const std::uint32_t adjusted = 2 * alpha - kAlphaModulus * QuotientBy70(alpha);  // before saturating
        const std::uint8_t counted = everyAlpha || alpha > threshold ? 0xFF : 0;
        // Only opaque colours read the table: a translucent pixel reads the
        // first byte, which keeps the pages of colours no opaque pixel has
        // untouched.
        block.slot[j] = adjusted >= 255 ? OpaqueColorTable::SlotOf(red, green, blue) : 0;
        block.color[j] = std::min<std::uint32_t>(adjusted, 255) << 24 | red << 16 | green << 8 | blue;
        block.counted[j] = counted;
        block.opaque[j] = adjusted >= 255 ? counted : 0;
    }
    // Apart, so that both loops run many pixels at once.
    std::uint8_t opaque = 0xFF;
    for (std::size_t j = 0; j < n; ++j) opaque &= block.opaque[j];
    block.allOpaque = opaque != 0;
}

// A pixel whose colour the table does not hold reads 0 here, as one not
// yet learnt does.
PIGMO_INLINE void ReadTable(const OpaqueColorTable::View table, std::size_t n, TableBlock& block) {
    for (std::size_t j = 0; j < n; ++j) block.known[j] = table.Byte(block.slot[j]) & block.opaque[j];
}

// A block with translucent pixels: after the table, they read the cache,
// in a loop of its own, so that its loads too are under way together. An
// uncounted pixel reads 0 and is resolved to the transparent entry.
PIGMO_INLINE void ReadCachePortable(const ColorCache::View cache, std::size_t n, TableBlock& block) {
    for (std::size_t j = 0; j < n; ++j) {
        const auto translucent = static_cast<std::uint8_t>(block.counted[j] & ~block.opaque[j]);
        block.known[j] |= cache.Byte(block.color[j]) & translucent;
    }
}

#ifdef __x86_64__
// GCC 12's headers build the unmasked forms of some AVX-512 intrinsics on
// an undefined vector, which -Wall reports once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The same sixteen pixels at a time, the cache's slots gathered. The
// block's arrays are whole vectors long, their pixels past n left as they
// are.
#define PIGMO_AVX512_MAPPING __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
PIGMO_AVX512_MAPPING PIGMO_INLINE void ReadCacheAvx512(const ColorCache::View cache, std::size_t n,
                                                       TableBlock& block) {
    static_assert(kMappingBlock % 16 == 0);
    for (std::size_t j = 0; j < n; j += 16) {
        const auto lanes = static_cast<__mmask16>(n - j >= 16 ? 0xFFFF : (1u << (n - j)) - 1);
        const __m128i counted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.counted + j));
        const __m128i opaque = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.opaque + j));
        const __mmask16 translucent = _mm_mask_test_epi8_mask(lanes, _mm_andnot_si128(opaque, counted), counted);
        if (translucent == 0) continue;
        const __m512i colors = _mm512_loadu_si512(block.color + j);
        const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_maskz_mov_epi32(translucent, cache.Bytes(colors)));
        auto* known = reinterpret_cast<__m128i*>(block.known + j);
        _mm_storeu_si128(known, _mm_or_si128(_mm_loadu_si128(known), bytes));
    }
}
#endif

// The last translucent colour searched in a block, and its index + 1.
struct LastSearched {
    std::uint32_t color = 0;
    std::uint8_t byte = 0;  // 0: none yet
};

// Index + 1 of a pixel the table did not answer: the transparent entry for
// a pixel not counted; for an opaque colour the table's byte, read again
// since an earlier pixel of the block may have learnt it, or else a search,
// which the table then keeps; for a translucent colour, which the cache did
// not hold when the block read it, the last one's answer when it is the
// same colour (a photograph's colours repeat in short runs), or else a
// search, which the cache then keeps.
template <typename Search>
PIGMO_INLINE std::uint8_t Resolve(const TableBlock& block, std::size_t j, std::size_t colorCount, const Search& search,
                                  const OpaqueColorTable::View& table, ColorCache* translucent, LastSearched& last) {
    const std::uint32_t color = block.color[j];
    if (block.opaque[j]) {
        std::uint8_t byte = table.Byte(block.slot[j]);
        if (byte == 0) {
            byte = static_cast<std::uint8_t>(search(color) + 1);
            table.SetByte(block.slot[j], byte);
        }
        return byte;
    }
    if (!block.counted[j]) return static_cast<std::uint8_t>(colorCount + 1);
    if (last.byte != 0 && last.color == color) return last.byte;
    const int index = search(color);
    translucent->Store(color, index);
    last = {color, static_cast<std::uint8_t>(index + 1)};
    return last.byte;
}

// The unknown pixels are listed first, without a branch a pixel, passing
// over eight at a time while all eight are known, and then resolved in
// scan order: where a fifth of a block's pixels are unknown, as in a
// translucent photograph, a branch on each pixel was mispredicted on most
// of them (seeding under an alpha ramp at one thread, the whole call 127
// against 119 ms). `translucent` is null for a block of opaque pixels
// alone.
template <typename Search>
PIGMO_INLINE void ResolveUnknown(std::size_t n, std::size_t colorCount, const Search& search,
                                 const OpaqueColorTable::View& table, ColorCache* translucent, TableBlock& block) {
    std::size_t unknown = 0;
    for (std::size_t j = 0; j < n; j += 8) {
        const std::size_t end = std::min(n, j + 8);
        if (end == j + 8) {
            std::uint64_t eight;
            std::memcpy(&eight, block.known + j, sizeof eight);
            constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
            if (((eight - kOnes) & ~eight & kHighs) == 0) continue;  // no byte is 0
        }
        for (std::size_t k = j; k < end; ++k) {
            block.unknown[unknown] = static_cast<std::uint16_t>(k);
            unknown += block.known[k] == 0;
        }
    }
    LastSearched last;
    for (std::size_t i = 0; i < unknown; ++i) {
        const std::size_t k = block.unknown[i];
        block.known[k] = Resolve(block, k, colorCount, search, table, translucent, last);
    }
}

// The sums of each index, in banks that neighbouring pixels take in turn.
// An entry holds the four bytes of its pixels as they lie in a pixel, the
// count riding above alpha's sum in the last: the bank is emptied into the
// 64-bit sums before either could reach the other or the sign (every 2^22
// pixels, with alpha's sum below 2^30 and the count at most 2^22).
struct BankedSums {
    static constexpr int kCountShift = 40;
    static constexpr std::size_t kMostPixels = std::size_t{1} << 22;
    static_assert(255 * kMostPixels < (std::uint64_t{1} << kCountShift) &&
                  kMostPixels < (std::uint64_t{1} << (63 - kCountShift)));

    struct alignas(32) Entry {
        std::int64_t byte[4];
    };
    Entry entries[kSumBanks][kMostColors];
    std::size_t pixels = 0;  // added since the banks were last emptied

    void Drain(Accumulators& sums, ChannelOffsets at, std::size_t colorCount) {
        for (auto& bank : entries)
            for (std::size_t i = 0; i < colorCount; ++i) {
                Entry& e = bank[i];
                sums.red[i] += e.byte[at.red];
                sums.green[i] += e.byte[1];
                sums.blue[i] += e.byte[at.blue];
                sums.alpha[i] += e.byte[3] & ((std::int64_t{1} << kCountShift) - 1);  // the pixels' own alpha
                sums.count[i] += e.byte[3] >> kCountShift;
                e = Entry{};
            }
        pixels = 0;
    }
};

// The next block's pixels are fetched meanwhile, a line every 16 pixels:
// the block's first step would otherwise wait on each line of them.
PIGMO_INLINE void AddSumsPortable(const std::uint8_t* pixels, const std::uint8_t* indices, std::size_t n,
                                  std::uint8_t transparent, const std::uint8_t* next, BankedSums& banks) {
    for (std::size_t j = 0; j < n; ++j) {
        if (j % 16 == 0) __builtin_prefetch(next + 4 * j);
        const std::uint8_t idx = indices[j];
        if (idx == transparent) continue;
        BankedSums::Entry& e = banks.entries[j % kSumBanks][idx];
        const std::uint8_t* pixel = pixels + 4 * j;
        e.byte[0] += pixel[0];
        e.byte[1] += pixel[1];
        e.byte[2] += pixel[2];
        e.byte[3] += pixel[3] | std::int64_t{1} << BankedSums::kCountShift;
    }
}

#ifdef __x86_64__
// The same with each entry's four sums added in one 256-bit step.
__attribute__((target("avx2"))) PIGMO_INLINE void AddSumsAvx2(const std::uint8_t* pixels,
                                                               const std::uint8_t* indices, std::size_t n,
                                                               std::uint8_t transparent, const std::uint8_t* next,
                                                               BankedSums& banks) {
    const __m256i count = _mm256_set_epi64x(std::int64_t{1} << BankedSums::kCountShift, 0, 0, 0);
    for (std::size_t j = 0; j < n; ++j) {
        if (j % 16 == 0) __builtin_prefetch(next + 4 * j);
        const std::uint8_t idx = indices[j];
        if (idx == transparent) continue;
        auto* e = reinterpret_cast<__m256i*>(&banks.entries[j % kSumBanks][idx]);
        std::int32_t word;
        std::memcpy(&word, pixels + 4 * j, sizeof word);
        const __m256i bytes = _mm256_or_si256(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(word)), count);
        _mm256_store_si256(e, _mm256_add_epi64(_mm256_load_si256(e), bytes));
    }
}
#endif

struct TableMapping {
    const MappingInput& in;
    OpaqueColorTable::View table;
    std::size_t taskPixels;
    std::optional<ColorCache> translucent;
    TableBlock block;
    BankedSums banks;
};

// One block of a row: `n` pixels from `pixels`, their indices to `out`;
// `next` the pixels of the block after it (a prefetch of any address is
// harmless).
template <typename Add, typename ReadCache>
PIGMO_INLINE void MapTableBlock(TableMapping& m, const std::uint8_t* pixels, std::size_t n, std::uint8_t* out,
                                const std::uint8_t* next, const Add& add, const ReadCache& readCache) {
    const MappingInput& in = m.in;
    const bool searchable = !in.colors.empty();
    const NearestColor& nearest = in.nearest;
    const auto search = [searchable, &nearest](std::uint32_t color) { return searchable ? nearest.Find(color) : 0; };
    FindSlots(pixels, n, OffsetsOf(in.pixels), in.alphaThreshold, m.block);
    ColorCache* translucent = nullptr;
    ReadTable(m.table, n, m.block);
    if (!m.block.allOpaque) {
        if (!m.translucent) m.translucent.emplace(m.taskPixels, in.translucentSlotBits);
        translucent = &*m.translucent;
        readCache(translucent->Lookup(), n, m.block);
    }
    ResolveUnknown(n, in.colorCount, search, m.table, translucent, m.block);
    for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<std::uint8_t>(m.block.known[j] - 1);
    add(pixels, out, n, static_cast<std::uint8_t>(in.colorCount), next, m.banks);
    m.banks.pixels += n;
}

// Every step inlined, so that each is built for the instruction set of
// the loop it runs in: with AVX-512 the slots' pass takes sixteen pixels at
// a time (the whole call at one thread 61 against 58 ms on the bench
// photographs).
void MapTableRowsPortable(TableMapping& m, std::uint32_t first, std::uint32_t last, std::uint8_t* indices,
                          Accumulators& sums);
#ifdef __x86_64__
__attribute__((target("avx2"))) void MapTableRowsAvx2(TableMapping& m, std::uint32_t first, std::uint32_t last,
                                                      std::uint8_t* indices, Accumulators& sums);
PIGMO_AVX512_MAPPING void MapTableRowsAvx512(
    TableMapping& m, std::uint32_t first, std::uint32_t last, std::uint8_t* indices, Accumulators& sums);
#endif

template <typename Add, typename ReadCache>
PIGMO_INLINE void MapTableRows(TableMapping& m, std::uint32_t first, std::uint32_t last, std::uint8_t* indices,
                               Accumulators& sums, const Add& add, const ReadCache& readCache) {
    const PixelRows& pixels = m.in.pixels;
    const std::size_t width = pixels.width;
    RowReader rows(pixels);
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = rows.Row(y);
        std::uint8_t* out = indices + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; x += kMappingBlock) {
            const std::size_t n = std::min(kMappingBlock, width - x);
            if (m.banks.pixels + n > BankedSums::kMostPixels) m.banks.Drain(sums, OffsetsOf(pixels), m.in.colorCount);
            const bool rowEnds = x + kMappingBlock >= width;
            const std::uint8_t* next = rowEnds ? (y + 1 < last ? pixels.Row(y + 1) : row) : row + 4 * (x + n);
            MapTableBlock(m, row + 4 * x, n, out + x, next, add, readCache);
        }
        if (m.in.progress && (y + 1 - first) % kRowsPerReport == 0 && m.in.progress->Advance(kRowsPerReport)) break;
    }
    m.banks.Drain(sums, OffsetsOf(pixels), m.in.colorCount);
}

void MapTableRowsPortable(TableMapping& m, std::uint32_t first, std::uint32_t last, std::uint8_t* indices,
                          Accumulators& sums) {
    MapTableRows(m, first, last, indices, sums, AddSumsPortable, ReadCachePortable);
}

#ifdef __x86_64__
void MapTableRowsAvx2(TableMapping& m, std::uint32_t first, std::uint32_t last, std::uint8_t* indices,
                      Accumulators& sums) {
    MapTableRows(m, first, last, indices, sums, AddSumsAvx2, ReadCachePortable);
}

void MapTableRowsAvx512(TableMapping& m, std::uint32_t first, std::uint32_t last, std::uint8_t* indices,
                        Accumulators& sums) {
    MapTableRows(m, first, last, indices, sums, AddSumsAvx2, ReadCacheAvx512);
}
#endif

// The same as MapRowsThroughCache, with the opaque colours remembered in
// the table and the translucent ones in a cache made once one needs it.
void MapRowsThroughTable(const MappingInput& in, std::uint32_t first, std::uint32_t last, std::uint8_t* indices,
                         Accumulators& sums) {
    auto m = std::make_unique<TableMapping>(
        TableMapping{in, in.opaque->Lookup(), std::size_t{last - first} * in.pixels.width, std::nullopt, {}, {}});
#ifdef __x86_64__
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
        MapTableRowsAvx512(*m, first, last, indices, sums);
        return;
    }
    if (__builtin_cpu_supports("avx2")) {
        MapTableRowsAvx2(*m, first, last, indices, sums);
        return;
    }
#endif
    MapTableRowsPortable(*m, first, last, indices, sums);
}

void FinishPalette(QuantizedImage& quantizedImage, const Accumulators& accumulators, std::size_t colorCount) {
    for (std::size_t i = 0; i < colorCount; ++i) quantizedImage.palette.push_back(accumulators.Mean(i));
    quantizedImage.palette.push_back(0);  // the fully transparent entry, last
}

}  // namespace

// The image is cut into bands of rows, one per thread; every pixel's index
// depends on its value alone and the sums are exact integers, so the result
// does not depend on the cut.
void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, CellHistogram& histogram,
               const std::vector<Box>& boxes, const PixelRows& pixels, int alphaThreshold, unsigned threads,
               std::size_t opaqueCells) {
    MapPixels(colorCount, quantizedImage, DenseBoxSums(histogram), boxes, pixels, alphaThreshold, threads, opaqueCells);
}

void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, const BoxSums& sums,
               const std::vector<Box>& boxes, const PixelRows& pixels, int alphaThreshold, unsigned threads,
               std::size_t opaqueCells, pigmo::JobProgress* progress, QuantizerScratch* scratch) {
    const std::vector<std::uint32_t> colors = BoxColors(boxes, sums);

    Accumulators accumulators(colorCount + 1);

    if (!pixels.Readable() || pixels.PixelCount() > quantizedImage.indices.size()) {
        std::fill(quantizedImage.indices.begin(), quantizedImage.indices.end(), static_cast<std::uint8_t>(colorCount));
    } else if (pixels.width > 0 && pixels.height > 0) {
        const NearestColor nearest(colors);
        std::unique_ptr<OpaqueColorTable> own;
        OpaqueColorTable* opaque = nullptr;
        if (UsesOpaqueTable(pixels.PixelCount(), colorCount, threads, opaqueCells))
            opaque = scratch ? &scratch->ColorTable(threads) : (own = std::make_unique<OpaqueColorTable>(threads)).get();
        const std::uint32_t height = pixels.height;
        const std::size_t bands = std::min<std::size_t>(threads < 1 ? 1 : threads, height);
        const MappingInput input{pixels, colors, nearest, opaque, colorCount, alphaThreshold, progress,
                                 TranslucentSlotBits(bands)};
        std::vector<Accumulators> bandSums(bands, Accumulators(colorCount + 1));
        pigmo::RunTasks(bands, threads, [&](std::size_t band) {
            const auto first = static_cast<std::uint32_t>(height * band / bands);
            const auto last = static_cast<std::uint32_t>(height * (band + 1) / bands);
            if (opaque)
                MapRowsThroughTable(input, first, last, quantizedImage.indices.data(), bandSums[band]);
            else
                MapRowsThroughCache(input, first, last, quantizedImage.indices.data(), bandSums[band]);
        });
        for (const Accumulators& sums : bandSums) accumulators.Merge(sums);
    }
    FinishPalette(quantizedImage, accumulators, colorCount);
}

}  // namespace pigmo::quantizer
