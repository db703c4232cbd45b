// A band's counted pixels sorted into their owners' buckets.
#include "quantizer/owner_scatter.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "quantizer/row_reader.h"

namespace pigmo::quantizer {

namespace {

// Everything the loop reads comes in as a value: the words it stores may
// alias any object it would otherwise read again after every pixel.
void ScatterPortable(const PixelRows& pixels, std::uint32_t first, std::uint32_t last, const std::uint8_t* keyOwner,
                     int alphaThreshold, PixelBuckets::Writer& buckets) {
    const ChannelOffsets at = OffsetsOf(pixels);
    const std::uint32_t width = pixels.width;
    RowReader reader(pixels);
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = reader.Row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + 4 * std::size_t{x};
            std::uint32_t word;
            std::memcpy(&word, pixel, sizeof word);
            buckets.Add(keyOwner[OwnerKey(pixel, at)], word, static_cast<int>(pixel[3]) > alphaThreshold);
        }
    }
}

}  // namespace

#if defined(__x86_64__)

// GCC 12's headers build the unmasked forms of some AVX-512 intrinsics on
// an undefined vector, which -Wall reports once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

// Sixteen pixels at a time: their keys, their owners read from the table
// at once, and then, for each owner among them, its pixels packed side by
// side and stored in one step. Neighbouring pixels mostly share an owner,
// so a step of sixteen pixels mostly takes one or two stores. Measured on
// the bench photographs at 15 threads, the pass went from about 3 to about
// 1 ms a thread.
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"))) void ScatterAvx512(
    const PixelRows& pixels, std::uint32_t first, std::uint32_t last, const std::uint8_t* keyOwner,
    int alphaThreshold, PixelBuckets::Writer& buckets) {
    const ChannelOffsets at = OffsetsOf(pixels);
    const std::uint32_t width = pixels.width;
    const __m512i top5 = _mm512_set1_epi32(0xF8);
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i threshold = _mm512_set1_epi32(alphaThreshold);
    RowReader reader(pixels);
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = reader.Row(y);
        for (std::uint32_t x = 0; x < width; x += 16) {
            const std::uint32_t n = width - x < 16 ? width - x : 16;
            const auto lanes = static_cast<__mmask16>(n == 16 ? 0xFFFF : (1u << n) - 1);
            // A masked load only for a row's last pixels: one that crosses
            // a cache line is several times slower than a plain load.
            const __m512i v = n == 16 ? _mm512_loadu_si512(row + 4 * std::size_t{x})
                                      : _mm512_maskz_loadu_epi32(lanes, row + 4 * std::size_t{x});
            const __m512i red = _mm512_and_si512(_mm512_srli_epi32(v, 8 * at.red), top5);
            const __m512i green = _mm512_and_si512(_mm512_srli_epi32(v, 8), top5);
            const __m512i blue = _mm512_and_si512(_mm512_srli_epi32(v, 8 * at.blue), top5);
            // (blue >> 3) << 10 | (green >> 3) << 5 | red >> 3
            const __m512i key = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(blue, 7), _mm512_slli_epi32(green, 2)),
                                                _mm512_srli_epi32(red, 3));
            const __m512i owner =
                _mm512_and_si512(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, key, keyOwner, 1), byte);
            __mmask16 left = _mm512_mask_cmpgt_epi32_mask(lanes, _mm512_srli_epi32(v, 24), threshold);
            while (left != 0) {
                const int mine = _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_maskz_compress_epi32(left, owner)));
                const __mmask16 ours = _mm512_mask_cmpeq_epi32_mask(left, owner, _mm512_set1_epi32(mine));
                const auto to = static_cast<std::size_t>(mine);
                _mm512_storeu_si512(buckets.Room(to), _mm512_maskz_compress_epi32(ours, v));
                buckets.Advance(to, static_cast<std::size_t>(__builtin_popcount(ours)));
                left = static_cast<__mmask16>(left & ~ours);
            }
        }
    }
}

bool ScatterRunsAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
}

}  // namespace

void ScatterToOwners(const PixelRows& pixels, std::uint32_t first, std::uint32_t last, const std::uint8_t* keyOwner,
                     int alphaThreshold, PixelBuckets::Writer& buckets) {
    static const bool avx512 = ScatterRunsAvx512();
    if (avx512)
        ScatterAvx512(pixels, first, last, keyOwner, alphaThreshold, buckets);
    else
        ScatterPortable(pixels, first, last, keyOwner, alphaThreshold, buckets);
}

#else

void ScatterToOwners(const PixelRows& pixels, std::uint32_t first, std::uint32_t last, const std::uint8_t* keyOwner,
                     int alphaThreshold, PixelBuckets::Writer& buckets) {
    ScatterPortable(pixels, first, last, keyOwner, alphaThreshold, buckets);
}

#endif

}  // namespace pigmo::quantizer
