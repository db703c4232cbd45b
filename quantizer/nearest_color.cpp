// The palette index nearest to a colour.
#include "quantizer/nearest_color.h"

#include <climits>

#if defined(__x86_64__)  // where SSE2 is the baseline
#include <immintrin.h>
#define PIGMO_X86 1
#endif

namespace pigmo::quantizer {

// The keys. With q the colour and p entry k,
//   256 * |q - p|^2 + k  =  256 * |q|^2  +  (256 * |p|^2 + k)  -  512 * q.p
// The first term is the same for every entry, so the pass compares
// base_k - 512 * q.p, and 512 * q.p is (4p).(128q): 4p <= 1020 and
// 128q <= 32640 are 16-bit values, and a multiply-add of two channel pairs
// gives at most 2 * 1020 * 32640 < 2^26. The keys lie between -2^27 and
// 2^26 and their low 8 bits stay k, since only multiples of 256 are
// subtracted from base_k. All of it is exact integer arithmetic, so every
// kernel finds the same least key.

namespace {

// Entries taken by one turn of a kernel's loop: four SSE2 vectors of 4, or two AVX2 vectors of 8.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kMostKeyed = 256;  // the index must fit the key's low 8 bits
// Padding entries have zero channels, so nothing is subtracted from this key and it stays above
// every real one, whatever the colour.
constexpr std::int32_t kPaddingKey = INT32_MAX;

int Channel(std::uint32_t color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

// A colour's channels times 128, as the two 16-bit pairs of one 32-bit lane.
std::uint32_t QueryAlphaRed(std::uint32_t color) {
    // Alpha goes in the low half because alphaRed_ holds it at even positions, and the
    // multiply-add must pair alpha with alpha and red with red.
    return static_cast<std::uint32_t>(Channel(color, 24) * 128) | static_cast<std::uint32_t>(Channel(color, 16) * 128) << 16;
}
std::uint32_t QueryGreenBlue(std::uint32_t color) {
    return static_cast<std::uint32_t>(Channel(color, 8) * 128) | static_cast<std::uint32_t>(Channel(color, 0) * 128) << 16;
}

// Works for negative keys too: -35838 is -140 * 256 + 2, so its low byte is 2.
int KeyIndex(std::int32_t key) { return static_cast<int>(static_cast<std::uint32_t>(key) & 0xFF); }

// Serves palettes no kernel takes, of any size; an empty one gives -1. A distance is at most 4 *
// 255^2 = 260100, well within an int.
int PlainScan(const std::vector<std::uint32_t>& palette, std::uint32_t color) {
    int best = INT_MAX;
    int bestIndex = -1;
    for (std::size_t k = 0; k < palette.size(); ++k) {
        int d = 0;
        for (int shift : {24, 16, 8, 0}) {
            const int diff = Channel(color, shift) - Channel(palette[k], shift);
            d += diff * diff;
        }
        // Strictly less, so that the first of several equal entries is kept, as the keys do.
        if (d < best) {
            best = d;
            bestIndex = static_cast<int>(k);
        }
    }
    return bestIndex;
}

#ifdef PIGMO_X86

// SSE2 has no signed 32-bit minimum; a compare and a select stand in.
__m128i Min32Sse2(__m128i x, __m128i y) {
    const __m128i xGreater = _mm_cmpgt_epi32(x, y);
    // The mask is all ones in lanes where x is greater: those take y, the others keep x.
    return _mm_or_si128(_mm_and_si128(xGreater, y), _mm_andnot_si128(xGreater, x));
}

// Keys of the four entries from k on. The channel arrays hold two values an entry, hence 2 * k,
// while base holds one.
__m128i KeysSse2(const std::int16_t* alphaRed, const std::int16_t* greenBlue, const std::int32_t* base,
                 std::size_t k, __m128i qAlphaRed, __m128i qGreenBlue) {
    const __m128i ar = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alphaRed + 2 * k));
    const __m128i gb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(greenBlue + 2 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
    // With red alone set, 12 in the colour and 10 in entry 2, the base is 256 * 100 + 2 = 25602
    // and the product 40 * 1536 = 61440, so the key is -35838. Adding the left-out 256 * 144 gives
    // 1026 = 256 * 4 + 2: distance 4, index 2.
    return _mm_sub_epi32(_mm_sub_epi32(b, _mm_madd_epi16(ar, qAlphaRed)), _mm_madd_epi16(gb, qGreenBlue));
}

int ScanSse2(const NearestColor::Entries& entries, std::uint32_t color) {
    const auto [alphaRed, greenBlue, centred, base, count] = entries;
    (void)centred;
    const __m128i qAlphaRed = _mm_set1_epi32(static_cast<int>(QueryAlphaRed(color)));
    const __m128i qGreenBlue = _mm_set1_epi32(static_cast<int>(QueryGreenBlue(color)));
    __m128i least0 = _mm_set1_epi32(kPaddingKey), least1 = least0;
    for (std::size_t k = 0; k < count; k += kBlock) {
        least0 = Min32Sse2(least0, KeysSse2(alphaRed, greenBlue, base, k, qAlphaRed, qGreenBlue));
        least1 = Min32Sse2(least1, KeysSse2(alphaRed, greenBlue, base, k + 4, qAlphaRed, qGreenBlue));
        least0 = Min32Sse2(least0, KeysSse2(alphaRed, greenBlue, base, k + 8, qAlphaRed, qGreenBlue));
        least1 = Min32Sse2(least1, KeysSse2(alphaRed, greenBlue, base, k + 12, qAlphaRed, qGreenBlue));
    }
    __m128i least = Min32Sse2(least0, least1);
    least = Min32Sse2(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = Min32Sse2(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
    return KeyIndex(_mm_cvtsi128_si32(least));
}

// The target attribute lets this be built without AVX2 enabled for the whole program, so it may
// run only on a processor that has it.
__attribute__((target("avx2"))) __m256i KeysAvx2(const std::int16_t* alphaRed, const std::int16_t* greenBlue,
                                                 const std::int32_t* base, std::size_t k, __m256i qAlphaRed,
                                                 __m256i qGreenBlue) {
    const __m256i ar = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alphaRed + 2 * k));
    const __m256i gb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(greenBlue + 2 * k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + k));
    return _mm256_sub_epi32(_mm256_sub_epi32(b, _mm256_madd_epi16(ar, qAlphaRed)), _mm256_madd_epi16(gb, qGreenBlue));
}

__attribute__((target("avx2"))) std::int32_t LeastLaneAvx2(__m256i keys) {
    // Folds eight lanes to four, then reduces those as ScanSse2 does.
    __m128i least = _mm_min_epi32(_mm256_castsi256_si128(keys), _mm256_extracti128_si256(keys, 1));
    least = _mm_min_epi32(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm_min_epi32(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(least);
}

__attribute__((target("avx2"))) int ScanAvx2(const NearestColor::Entries& entries, std::uint32_t color) {
    const auto [alphaRed, greenBlue, centred, base, count] = entries;
    (void)centred;
    const __m256i qAlphaRed = _mm256_set1_epi32(static_cast<int>(QueryAlphaRed(color)));
    const __m256i qGreenBlue = _mm256_set1_epi32(static_cast<int>(QueryGreenBlue(color)));
    __m256i least0 = _mm256_set1_epi32(kPaddingKey), least1 = least0;
    for (std::size_t k = 0; k < count; k += kBlock) {
        least0 = _mm256_min_epi32(least0, KeysAvx2(alphaRed, greenBlue, base, k, qAlphaRed, qGreenBlue));
        least1 = _mm256_min_epi32(least1, KeysAvx2(alphaRed, greenBlue, base, k + 8, qAlphaRed, qGreenBlue));
    }
    return KeyIndex(LeastLaneAvx2(_mm256_min_epi32(least0, least1)));
}

// GCC 12's headers build the unmasked forms of some AVX-512 intrinsics on
// an undefined vector, which -Wall reports once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The sixteen keys of a block in one register each.
__attribute__((target("avx512f,avx512bw"))) int ScanAvx512(const NearestColor::Entries& entries,
                                                           std::uint32_t color) {
    const auto [alphaRed, greenBlue, centred, base, count] = entries;
    (void)centred;
    const __m512i qAlphaRed = _mm512_set1_epi32(static_cast<int>(QueryAlphaRed(color)));
    const __m512i qGreenBlue = _mm512_set1_epi32(static_cast<int>(QueryGreenBlue(color)));
    __m512i least = _mm512_set1_epi32(kPaddingKey);
    for (std::size_t k = 0; k < count; k += kBlock) {
        const __m512i ar = _mm512_loadu_si512(alphaRed + 2 * k);
        const __m512i gb = _mm512_loadu_si512(greenBlue + 2 * k);
        const __m512i b = _mm512_loadu_si512(base + k);
        const __m512i keys =
            _mm512_sub_epi32(_mm512_sub_epi32(b, _mm512_madd_epi16(ar, qAlphaRed)), _mm512_madd_epi16(gb, qGreenBlue));
        least = _mm512_min_epi32(least, keys);
    }
    return KeyIndex(_mm512_reduce_min_epi32(least));
}

// With q.p = q.(p - 128) + 128 (q_alpha + q_red + q_green + q_blue), the
// second term the same for every entry, the keys base_k - 512 q.(p - 128)
// differ from those above by one amount per colour: the same least key.
// One multiply-add of unsigned by signed bytes gives q.(p - 128) over all
// four channels, at most 4 * 255 * 128 < 2^17 either way, so that 512 times
// it stays below 2^26 and the low 8 bits of each key are still k; padding,
// all zero, keeps the greatest key.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) int ScanAvx512Vnni(const NearestColor::Entries& entries,
                                                                         std::uint32_t color) {
    const __m512i query = _mm512_set1_epi32(static_cast<int>(color));
    __m512i least = _mm512_set1_epi32(kPaddingKey);
    for (std::size_t k = 0; k < entries.count; k += kBlock) {
        const __m512i centred = _mm512_loadu_si512(entries.centred + k);
        const __m512i dot = _mm512_dpbusd_epi32(_mm512_setzero_si512(), query, centred);
        least = _mm512_min_epi32(least, _mm512_sub_epi32(_mm512_loadu_si512(entries.base + k), _mm512_slli_epi32(dot, 9)));
    }
    return KeyIndex(_mm512_reduce_min_epi32(least));
}

#endif  // PIGMO_X86

NearestColor::Scan ScanFor(NearestColor::Kernel kernel) {
    switch (kernel) {
#ifdef PIGMO_X86
    case NearestColor::Kernel::Sse2:
        return ScanSse2;
    case NearestColor::Kernel::Avx2:
        return ScanAvx2;
    case NearestColor::Kernel::Avx512:
        return ScanAvx512;
    case NearestColor::Kernel::Avx512Vnni:
        return ScanAvx512Vnni;
#endif
    default:
        return nullptr;
    }
}

NearestColor::Kernel WidestKernel() {
#ifdef PIGMO_X86
    if (NearestColor::Supported(NearestColor::Kernel::Avx512Vnni)) return NearestColor::Kernel::Avx512Vnni;
    if (NearestColor::Supported(NearestColor::Kernel::Avx512)) return NearestColor::Kernel::Avx512;
    if (NearestColor::Supported(NearestColor::Kernel::Avx2)) return NearestColor::Kernel::Avx2;
    return NearestColor::Kernel::Sse2;
#else
    return NearestColor::Kernel::Portable;
#endif
}

}  // namespace

bool NearestColor::Supported(Kernel kernel) {
    switch (kernel) {
    case Kernel::Portable:
        return true;
#ifdef PIGMO_X86
    case Kernel::Sse2:
        return __builtin_cpu_supports("sse2");
    case Kernel::Avx2:
        return __builtin_cpu_supports("avx2");
    case Kernel::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    case Kernel::Avx512Vnni:
        return Supported(Kernel::Avx512) && __builtin_cpu_supports("avx512vnni");
#endif
    default:
        return false;
    }
}

NearestColor::NearestColor(const std::vector<std::uint32_t>& palette) : NearestColor(palette, WidestKernel()) {}

NearestColor::NearestColor(const std::vector<std::uint32_t>& palette, Kernel kernel)
    : palette_(palette), scan_(palette.empty() || palette.size() > kMostKeyed ? nullptr : ScanFor(kernel)) {
    if (scan_ == nullptr) return;
    const std::size_t padded = (palette.size() + kBlock - 1) / kBlock * kBlock;
    alphaRed_.assign(2 * padded, 0);
    greenBlue_.assign(2 * padded, 0);
    base_.assign(padded, kPaddingKey);
    centred_.assign(padded, 0);
    for (std::size_t k = 0; k < palette.size(); ++k) {
        const int a = Channel(palette[k], 24), r = Channel(palette[k], 16);
        const int g = Channel(palette[k], 8), b = Channel(palette[k], 0);
        alphaRed_[2 * k] = static_cast<std::int16_t>(4 * a);
        alphaRed_[2 * k + 1] = static_cast<std::int16_t>(4 * r);
        greenBlue_[2 * k] = static_cast<std::int16_t>(4 * g);
        greenBlue_[2 * k + 1] = static_cast<std::int16_t>(4 * b);
        base_[k] = 256 * (a * a + r * r + g * g + b * b) + static_cast<std::int32_t>(k);
        centred_[k] = palette[k] ^ 0x80808080u;
    }
}

int NearestColor::Find(std::uint32_t color) const {
    if (scan_ == nullptr) return PlainScan(palette_, color);
    return scan_({alphaRed_.data(), greenBlue_.data(), centred_.data(), base_.data(), base_.size()}, color);
}

}  // namespace pigmo::quantizer
