// The filter step of PNG for rows of 8-bit samples.
#include "platform/gdiplus/png_row_filter.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace Gdiplus {

namespace {

// The sum in Average is made in int, so it cannot wrap before it is halved: 255 and 254 give 509
// and then 254.
BYTE Prediction(PngFilter filter, BYTE left, BYTE up, BYTE upLeft) {
    switch (filter) {
    case PngFilter::None: return 0;
    case PngFilter::Sub: return left;
    case PngFilter::Up: return up;
    case PngFilter::Average: return static_cast<BYTE>((left + up) / 2);
    case PngFilter::Paeth: return static_cast<BYTE>(PaethPredictor(left, up, upLeft));
    }
    return 0;
}

// Calls emit(i, filtered byte) for every sample of the row.
template <typename Emit>
void Filter(PngFilter filter, std::span<const BYTE> row, std::span<const BYTE> previous, unsigned bpp, Emit emit) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Neighbours are taken bpp bytes back, which is the same channel of the pixel to the left;
        // before the row's start they count as zero.
        BYTE left = i >= bpp ? row[i - bpp] : 0;
        BYTE upLeft = i >= bpp ? previous[i - bpp] : 0;
        // The difference wraps modulo 256, which the reader's addition undoes: 5 - 250 is stored
        // as 11, and 11 + 250 = 261 is cut back to 5.
        emit(i, static_cast<BYTE>(row[i] - Prediction(filter, left, previous[i], upLeft)));
    }
}

template <unsigned bpp>
void UnpaethPortable(BYTE* row, const BYTE* prior, std::size_t bytes) {
    // With left and upper left both zero, the Paeth choice always comes out as the byte above, so
    // the first pixel just adds it.
    for (std::size_t i = 0; i < bpp && i < bytes; ++i) row[i] = static_cast<BYTE>(row[i] + prior[i]);
    // Must run left to right, since row[i - bpp] has to be restored already when it is used for
    // the prediction.
    for (std::size_t i = bpp; i < bytes; ++i)
        row[i] = static_cast<BYTE>(row[i] + PaethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
}

#ifdef __SSE2__
// One pixel of three or four bytes, widened to 16-bit lanes.
template <unsigned bpp>
inline __m128i LoadPixel(const BYTE* at) {
    std::uint32_t v = 0;
    // Copies exactly bpp bytes, so the last three-byte pixel of a row does not read past its end.
    std::memcpy(&v, at, bpp);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <unsigned bpp>
inline void StorePixel(BYTE* at, __m128i lanes) {
    // Packing saturates instead of wrapping, so the lanes must already be within 0 to 255.
    const auto v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
    std::memcpy(at, &v, bpp);
}

// SSE2 has no absolute value for 16-bit lanes, so this takes the larger of v and -v.
inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// All of a pixel's bytes at once: the choice between left, above and upper
// left is made per byte with masks, with the same distances and the same
// order on ties as PaethPredictor.
template <unsigned bpp>
void UnpaethSse2(BYTE* row, const BYTE* prior, std::size_t bytes) {
    const __m128i low = _mm_set1_epi16(0xFF);
    // Zeros stand for the missing neighbours of the first pixel, so it needs no loop of its own.
    __m128i left = _mm_setzero_si128(), upperLeft = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += bpp) {
        const __m128i above = LoadPixel<bpp>(prior + i);
        const __m128i aboveLess = _mm_sub_epi16(above, upperLeft);
        const __m128i leftLess = _mm_sub_epi16(left, upperLeft);
        const __m128i toLeft = Abs16(aboveLess);
        const __m128i toAbove = Abs16(leftLess);
        // The two differences add up to left + above - 2 * upperLeft, up to 510 either way, hence
        // the 16-bit lanes. Left 10, above 20 and upper left 12 give distances 8, 2 and 6, so
        // above is chosen.
        const __m128i toUpperLeft = Abs16(_mm_add_epi16(aboveLess, leftLess));
        // Strictly greater, so a tie leaves left chosen.
        const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toAbove), _mm_cmpgt_epi16(toLeft, toUpperLeft));
        const __m128i upperLeftNotAbove = _mm_cmpgt_epi16(toAbove, toUpperLeft);
        const __m128i aboveOrUpperLeft =
            _mm_or_si128(_mm_and_si128(upperLeftNotAbove, upperLeft), _mm_andnot_si128(upperLeftNotAbove, above));
        const __m128i predictor =
            _mm_or_si128(_mm_and_si128(notLeft, aboveOrUpperLeft), _mm_andnot_si128(notLeft, left));
        // The mask makes the sum wrap as a byte does: 261 becomes 5, where StorePixel alone would
        // saturate it to 255.
        const __m128i value = _mm_and_si128(_mm_add_epi16(LoadPixel<bpp>(row + i), predictor), low);
        StorePixel<bpp>(row + i, value);
        // The restored pixel is the next one's left neighbour, which is why pixels are undone one
        // after another.
        left = value;
        upperLeft = above;
    }
}
#endif

template <unsigned bpp>
void Unpaeth(BYTE* row, const BYTE* prior, std::size_t bytes, UnfilterKernel kernel) {
#ifdef __SSE2__
    // Whole pixels only: a row is always a whole number of them.
    if (kernel == UnfilterKernel::Sse2 && bytes % bpp == 0) return UnpaethSse2<bpp>(row, prior, bytes);
#endif
    (void)kernel;
    // Also reached when Sse2 is asked for in a build without it.
    UnpaethPortable<bpp>(row, prior, bytes);
}

template <unsigned bpp>
bool Unfilter(BYTE filter, BYTE* row, const BYTE* prior, std::size_t bytes, UnfilterKernel kernel) {
    // The type comes in as a plain byte; a value above 4 matches no case and returns false with
    // the row unchanged.
    switch (static_cast<PngFilter>(filter)) {
    case PngFilter::None: return true;
    case PngFilter::Sub:
        // The first pixel has no left neighbour and stays as stored.
        for (std::size_t i = bpp; i < bytes; ++i) row[i] = static_cast<BYTE>(row[i] + row[i - bpp]);
        return true;
    case PngFilter::Up:
        for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<BYTE>(row[i] + prior[i]);
        return true;
    case PngFilter::Average:
        // Left counts as zero here, leaving half of the byte above.
        for (std::size_t i = 0; i < bpp && i < bytes; ++i) row[i] = static_cast<BYTE>(row[i] + (prior[i] >> 1));
        for (std::size_t i = bpp; i < bytes; ++i)
            row[i] = static_cast<BYTE>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
        return true;
    case PngFilter::Paeth: Unpaeth<bpp>(row, prior, bytes, kernel); return true;
    }
    return false;
}

}  // namespace

void FilterRow(std::span<const BYTE> row, std::span<const BYTE> previous, unsigned bytesPerPixel, BYTE* out) {
    PngFilter best = PngFilter::None;
    std::uint64_t bestCost = UINT64_MAX;
    // Each filter is run once just to be measured, then the winner again to write, so no candidate
    // row has to be buffered.
    for (PngFilter filter : {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
        std::uint64_t cost = 0;
        // Cost is the distance from zero as a signed byte: 3 costs 3, 253 also costs 3, and 128
        // costs the most.
        Filter(filter, row, previous, bytesPerPixel, [&](std::size_t, BYTE v) { cost += v < 128 ? v : 256 - v; });
        if (cost < bestCost) {
            bestCost = cost;
            best = filter;
        }
    }
    out[0] = static_cast<BYTE>(best);
    Filter(best, row, previous, bytesPerPixel, [&](std::size_t i, BYTE v) { out[1 + i] = v; });
}

bool UnfilterKernelSupported(UnfilterKernel kernel) {
    switch (kernel) {
    case UnfilterKernel::Portable: return true;
    case UnfilterKernel::Sse2:
#ifdef __SSE2__
        // Both the build and the processor must have SSE2.
        return __builtin_cpu_supports("sse2");
#else
        return false;
#endif
    }
    return false;
}

UnfilterKernel FastestUnfilterKernel() {
    // Worked out on the first call and kept for later ones.
    static const UnfilterKernel fastest =
        UnfilterKernelSupported(UnfilterKernel::Sse2) ? UnfilterKernel::Sse2 : UnfilterKernel::Portable;
    return fastest;
}

bool UnfilterRow(BYTE filter, BYTE* row, const BYTE* previous, std::size_t bytes, unsigned bytesPerPixel,
                 UnfilterKernel kernel) {
    // Any pixel size other than 4 is handled as 3, so callers must pass one of the two.
    return bytesPerPixel == 4 ? Unfilter<4>(filter, row, previous, bytes, kernel)
                              : Unfilter<3>(filter, row, previous, bytes, kernel);
}

}  // namespace Gdiplus
