// The opaque pixels counted into their cells a run of one cell at a time.
#include "quantizer/opaque_runs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quantizer/row_reader.h"
#include "quantizer/scanned_pixel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pigmo::quantizer {

// Neighbouring pixels of a photograph share a cell for a few pixels at a
// time. Counted one by one, each of them loads the sums the one before it
// has just stored, and the float sum of squares, whose additions must keep
// the scan order, waits on that round trip through memory at every pixel.
// Here a run of pixels in one cell keeps its sums in registers: a pixel
// that starts a run loads its cell's sums, the others load a record that
// is never written (so their load never waits on a store), and a masked
// addition takes the running sums where the pixel continues a run and the
// loaded ones where it starts one. Every pixel stores the sums into its
// cell, so that a cell seen again later continues from them. The additions
// into each cell are the same, in the same order, as one pixel at a time.
//
// A first pass over each block of pixels finds their cells, their addends
// and where runs start, sixteen pixels at a time. Measured on the bench
// photographs at one thread, 38 against 19 ms for the stage.

#if defined(__x86_64__)

// GCC 12's headers build the unmasked forms of some AVX-512 intrinsics on
// an undefined vector, which -Wall reports once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define PIGMO_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))

namespace {

constexpr std::size_t kBlock = 1024;  // a multiple of the sixteen pixels a vector holds
// The slot of the uncounted pixels' cell, apart from every cell of either
// table, so that a counted pixel never continues an uncounted one's run.
constexpr std::int32_t kUncountedSlot = kCellsPerTable;

// Alpha, red, green and blue in the order of the cell's sums.
static_assert(offsetof(CellMoments, alpha) == 0 && offsetof(CellMoments, red) == 8 &&
              offsetof(CellMoments, green) == 16 && offsetof(CellMoments, blue) == 24 &&
              offsetof(CellMoments, count) == 32 && offsetof(CellMoments, squares) == 36);

struct RunBlock {
    // The cell where a run starts, the unwritten record elsewhere; the
    // pixel's own cell, a cell of their own for uncounted pixels.
    const CellMoments* load[kBlock];
    CellMoments* store[kBlock];
    std::uint32_t bytes[kBlock];     // adjusted alpha, red, green, blue from low to high byte; 0 when not counted
    float squares[kBlock];           // 0 when not counted
    std::uint8_t continues[kBlock];  // all ones where the pixel's cell is the one before it
};

struct RunState {
    CellMoments* cells;
    CellMoments uncounted{};           // takes the uncounted pixels' additions of nothing
    const CellMoments unwritten{};     // read by pixels that continue a run
    std::int32_t previous = -1;        // the cell of the last pixel of the block before
    __m256i channels = _mm256_setzero_si256();
    __m128i count = _mm_setzero_si128();
    __m128 squares = _mm_setzero_ps();
};

// Sixteen pixels' words. A masked load is kept to a row's last pixels: one
// that crosses a cache line was measured several times slower than a plain
// load, and the empty statement keeps the compiler from merging the two.
PIGMO_AVX512 __m512i LoadSixteen(const std::uint8_t* pixels, __mmask16 lanes) {
    if (lanes != 0xFFFF) return _mm512_maskz_loadu_epi32(lanes, pixels);
    __m512i v = _mm512_loadu_si512(pixels);
    asm("" : "+v"(v));
    return v;
}

// The addresses of eight cells of the table, by their slots, with the
// uncounted pixels' cell where `counted` is clear.
PIGMO_AVX512 __m512i CellAddresses(__m256i slots, __mmask8 counted, const RunState& state) {
    const __m512i offsets = _mm512_mullo_epi64(_mm512_cvtepu32_epi64(slots), _mm512_set1_epi64(sizeof(CellMoments)));
    const __m512i cells = _mm512_add_epi64(_mm512_set1_epi64(reinterpret_cast<std::int64_t>(state.cells)), offsets);
    return _mm512_mask_blend_epi64(counted, _mm512_set1_epi64(reinterpret_cast<std::int64_t>(&state.uncounted)), cells);
}

PIGMO_AVX512 void StoreAddresses(__m512i own, __mmask8 continues, const RunState& state, std::size_t at,
                                 RunBlock& block) {
    const __m512i unwritten = _mm512_set1_epi64(reinterpret_cast<std::int64_t>(&state.unwritten));
    _mm512_storeu_si512(block.store + at, own);
    _mm512_storeu_si512(block.load + at, _mm512_mask_blend_epi64(continues, own, unwritten));
}

// The cells and addends of `n` pixels of a row, and which of them continue
// the run of the pixel before. Into the opaque plane alone, false where a
// counted pixel lies outside it.
template <CellPlanes kPlanes>
PIGMO_AVX512 bool ScanBlock(const std::uint8_t* pixels, std::size_t n, ChannelOffsets at, int alphaThreshold,
                            RunState& state, RunBlock& block) {
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i threshold = _mm512_set1_epi32(alphaThreshold);
    const __m512i uncounted = _mm512_set1_epi32(kUncountedSlot);
    __m512i previous = _mm512_set1_epi32(state.previous);
    __mmask16 outside = 0;
    for (std::size_t j = 0; j < n; j += 16) {
        const auto lanes = static_cast<__mmask16>(n - j >= 16 ? 0xFFFF : (1u << (n - j)) - 1);
        const __m512i v = LoadSixteen(pixels + 4 * j, lanes);
        const __m512i red = _mm512_and_si512(_mm512_srli_epi32(v, 8 * at.red), byte);
        const __m512i green = _mm512_and_si512(_mm512_srli_epi32(v, 8), byte);
        const __m512i blue = _mm512_and_si512(_mm512_srli_epi32(v, 8 * at.blue), byte);
        const __m512i alpha = _mm512_srli_epi32(v, 24);
        const __mmask16 counted = _mm512_mask_cmpgt_epi32_mask(lanes, alpha, threshold);
        // A + A mod 70, saturating; the quotient by 70 is exact for bytes.
        const __m512i quotient = _mm512_srli_epi32(_mm512_mullo_epi32(alpha, _mm512_set1_epi32(937)), 16);
        const __m512i remainder =
            _mm512_sub_epi32(alpha, _mm512_mullo_epi32(quotient, _mm512_set1_epi32(kAlphaModulus)));
        const __m512i adjusted = _mm512_min_epu32(_mm512_add_epi32(alpha, remainder), byte);
        if constexpr (kPlanes == CellPlanes::OpaqueOnly)
            outside |= _mm512_mask_cmplt_epu32_mask(counted, adjusted, _mm512_set1_epi32(8 * (kOpaqueAlphaCoordinate - 1)));
        // CellIndex / kCellsPerAxis: the red, green and blue coordinates.
        __m512i cell = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_srli_epi32(red, 3), one),
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_add_epi32(_mm512_srli_epi32(green, 3), one),
                                                _mm512_set1_epi32(kRedStride)),
                             _mm512_mullo_epi32(_mm512_add_epi32(_mm512_srli_epi32(blue, 3), one),
                                                _mm512_set1_epi32(kGreenStride))));
        // In the table of every cell, the alpha coordinate too: the
        // fastest axis of CellIndex.
        if constexpr (kPlanes == CellPlanes::All)
            cell = _mm512_add_epi32(_mm512_mullo_epi32(cell, _mm512_set1_epi32(kCellsPerAxis)),
                                    _mm512_add_epi32(_mm512_srli_epi32(adjusted, 3), one));
        const __m512i slot = _mm512_mask_blend_epi32(counted, uncounted, cell);
        const __m512i sum = _mm512_add_epi32(
            _mm512_add_epi32(_mm512_mullo_epi32(red, red), _mm512_mullo_epi32(green, green)),
            _mm512_add_epi32(_mm512_mullo_epi32(adjusted, adjusted), _mm512_mullo_epi32(blue, blue)));
        const __m512i bytes = _mm512_or_si512(_mm512_or_si512(adjusted, _mm512_slli_epi32(red, 8)),
                                              _mm512_or_si512(_mm512_slli_epi32(green, 16), _mm512_slli_epi32(blue, 24)));
        _mm512_storeu_ps(block.squares + j, _mm512_maskz_cvtepi32_ps(counted, sum));
        _mm512_storeu_si512(block.bytes + j, _mm512_maskz_mov_epi32(counted, bytes));
        const __mmask16 continues = _mm512_cmpeq_epi32_mask(slot, _mm512_alignr_epi32(slot, previous, 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block.continues + j),
                         _mm512_cvtepi32_epi8(_mm512_movm_epi32(continues)));
        StoreAddresses(CellAddresses(_mm512_castsi512_si256(slot), static_cast<__mmask8>(counted), state),
                       static_cast<__mmask8>(continues), state, j, block);
        StoreAddresses(CellAddresses(_mm512_extracti64x4_epi64(slot, 1), static_cast<__mmask8>(counted >> 8), state),
                       static_cast<__mmask8>(continues >> 8), state, j + 8, block);
        previous = slot;
    }
    alignas(64) std::int32_t last[16];
    _mm512_store_si512(last, previous);
    if (n > 0) state.previous = last[(n - 1) % 16];
    return outside == 0;
}

// The chain over the block's pixels in scan order. The pixels of the block
// after it (`next`) are fetched meanwhile, a line every sixteen pixels:
// left to the processor, their first reads wait behind the chain.
PIGMO_AVX512 void CountBlock(const RunBlock& block, std::size_t n, const std::uint8_t* next, RunState& state) {
    const __m128i one = _mm_set1_epi32(1);
    __m256i channels = state.channels;
    __m128i count = state.count;
    __m128 squares = state.squares;
    for (std::size_t j = 0; j < n; ++j) {
        if (j % 16 == 0) __builtin_prefetch(next + 4 * j);
        const auto continues = static_cast<__mmask8>(block.continues[j]);
        const auto* from = reinterpret_cast<const char*>(block.load[j]);
        auto* to = reinterpret_cast<char*>(block.store[j]);
        const __m256i bytes = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(block.bytes[j])));
        const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        channels = _mm256_mask_add_epi64(_mm256_add_epi64(loaded, bytes), continues, channels, bytes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), channels);
        const __m128i counted = _mm_add_epi32(_mm_loadu_si32(from + 32), one);
        count = _mm_mask_add_epi32(counted, continues, count, one);
        _mm_storeu_si32(to + 32, count);
        const __m128 x = _mm_set_ss(block.squares[j]);
        const __m128 summed = _mm_add_ss(_mm_load_ss(reinterpret_cast<const float*>(from + 36)), x);
        squares = _mm_mask_add_ss(summed, continues, squares, x);
        _mm_store_ss(reinterpret_cast<float*>(to + 36), squares);
    }
    state.channels = channels;
    state.count = count;
    state.squares = squares;
}

// An uncounted pixel adds one to the count of its own cell, which no sum
// reads; a counted one adds one to its cell's.
template <CellPlanes kPlanes>
PIGMO_AVX512 bool CountRowsByRuns(CellMoments* cells, const PixelRows& pixels, int alphaThreshold) {
    RunState state{cells};
    RunBlock block;
    const ChannelOffsets at = OffsetsOf(pixels);
    RowReader rows(pixels);
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        const std::uint8_t* row = rows.Row(y);
        for (std::size_t x = 0; x < pixels.width; x += kBlock) {
            const std::size_t n = std::min<std::size_t>(kBlock, pixels.width - x);
            const bool rowEnds = x + kBlock >= pixels.width;
            const std::uint8_t* next = rowEnds ? (y + 1 < pixels.height ? pixels.Row(y + 1) : row) : row + 4 * (x + n);
            if (!ScanBlock<kPlanes>(row + 4 * x, n, at, alphaThreshold, state, block)) return false;
            CountBlock(block, n, next, state);
        }
    }
    return true;
}

template <CellPlanes kPlanes>
PIGMO_AVX512 void CountPixelsByRuns(CellMoments* cells, const std::uint8_t* pixels, std::size_t n, ChannelOffsets at,
                                    int alphaThreshold) {
    RunState state{cells};
    RunBlock block;
    for (std::size_t x = 0; x < n; x += kBlock) {
        const std::size_t m = std::min(kBlock, n - x);
        ScanBlock<kPlanes>(pixels + 4 * x, m, at, alphaThreshold, state, block);
        CountBlock(block, m, pixels + 4 * (x + m < n ? x + m : x), state);
    }
}

}  // namespace

bool CountsByRuns() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
}

bool CountByRuns(CellMoments* cells, CellPlanes planes, const PixelRows& pixels, int alphaThreshold) {
    if (planes == CellPlanes::OpaqueOnly) return CountRowsByRuns<CellPlanes::OpaqueOnly>(cells, pixels, alphaThreshold);
    return CountRowsByRuns<CellPlanes::All>(cells, pixels, alphaThreshold);
}

void CountByRuns(CellMoments* cells, CellPlanes planes, const std::uint8_t* pixels, std::size_t n, ChannelOffsets at,
                 int alphaThreshold) {
    if (planes == CellPlanes::OpaqueOnly)
        CountPixelsByRuns<CellPlanes::OpaqueOnly>(cells, pixels, n, at, alphaThreshold);
    else
        CountPixelsByRuns<CellPlanes::All>(cells, pixels, n, at, alphaThreshold);
}

#else

bool CountsByRuns() { return false; }

bool CountByRuns(CellMoments*, CellPlanes, const PixelRows&, int) { return false; }

void CountByRuns(CellMoments*, CellPlanes, const std::uint8_t*, std::size_t, ChannelOffsets, int) {}

#endif

}  // namespace pigmo::quantizer
