#include "platform/gdiplus/codecs/png_rows.h"

#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdiplus/big_endian.h"
#include "platform/gdiplus/failure_reason.h"

namespace Gdiplus::codecs {

namespace {

enum Filter : BYTE { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

Status Refused(const std::string& reason) {
    SetFailureReason(reason);
    return InvalidParameter;
}

// The predictor the Paeth filter picks: the neighbour nearest to
// left + above - upper left, in the order left, above, upper left on ties.
inline int Paeth(int left, int above, int upperLeft) {
    const int toLeft = std::abs(above - upperLeft);
    const int toAbove = std::abs(left - upperLeft);
    const int toUpperLeft = std::abs(left + above - 2 * upperLeft);
    if (toLeft <= toAbove && toLeft <= toUpperLeft) return left;
    return toAbove <= toUpperLeft ? above : upperLeft;
}

#ifdef __SSE2__
// One pixel of three or four bytes, widened to 16-bit lanes.
template <unsigned bpp>
inline __m128i LoadPixel(const BYTE* at) {
    std::uint32_t v = 0;
    std::memcpy(&v, at, bpp);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <unsigned bpp>
inline void StorePixel(BYTE* at, __m128i lanes) {
    const auto v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
    std::memcpy(at, &v, bpp);
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The Paeth filter a pixel at a time, all its bytes at once: the choice
// between left, above and upper left is made per byte with masks, with
// the same distances and the same order on ties as the scalar rule.
template <unsigned bpp>
void UnfilterPaeth(BYTE* row, const BYTE* prior, std::size_t bytes) {
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i left = _mm_setzero_si128(), upperLeft = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += bpp) {
        const __m128i above = LoadPixel<bpp>(prior + i);
        const __m128i aboveLess = _mm_sub_epi16(above, upperLeft);
        const __m128i leftLess = _mm_sub_epi16(left, upperLeft);
        const __m128i toLeft = Abs16(aboveLess);
        const __m128i toAbove = Abs16(leftLess);
        const __m128i toUpperLeft = Abs16(_mm_add_epi16(aboveLess, leftLess));
        const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toAbove), _mm_cmpgt_epi16(toLeft, toUpperLeft));
        const __m128i upperLeftNotAbove = _mm_cmpgt_epi16(toAbove, toUpperLeft);
        const __m128i aboveOrUpperLeft =
            _mm_or_si128(_mm_and_si128(upperLeftNotAbove, upperLeft), _mm_andnot_si128(upperLeftNotAbove, above));
        const __m128i predictor =
            _mm_or_si128(_mm_and_si128(notLeft, aboveOrUpperLeft), _mm_andnot_si128(notLeft, left));
        const __m128i value = _mm_and_si128(_mm_add_epi16(LoadPixel<bpp>(row + i), predictor), low);
        StorePixel<bpp>(row + i, value);
        left = value;
        upperLeft = above;
    }
}
#else
template <unsigned bpp>
void UnfilterPaeth(BYTE* row, const BYTE* prior, std::size_t bytes) {
    for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<BYTE>(row[i] + prior[i]);
    for (std::size_t i = bpp; i < bytes; ++i)
        row[i] = static_cast<BYTE>(row[i] + Paeth(row[i - bpp], prior[i], prior[i - bpp]));
}
#endif

// Undoes the row's filter in place; `prior` is the row above, unfiltered
// (zeros above the first row).
template <unsigned bpp>
bool Unfilter(BYTE filter, BYTE* row, const BYTE* prior, std::size_t bytes) {
    switch (filter) {
    case kNone: return true;
    case kSub:
        for (std::size_t i = bpp; i < bytes; ++i) row[i] = static_cast<BYTE>(row[i] + row[i - bpp]);
        return true;
    case kUp:
        for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<BYTE>(row[i] + prior[i]);
        return true;
    case kAverage:
        for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<BYTE>(row[i] + (prior[i] >> 1));
        for (std::size_t i = bpp; i < bytes; ++i)
            row[i] = static_cast<BYTE>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
        return true;
    case kPaeth: UnfilterPaeth<bpp>(row, prior, bytes); return true;
    default: return false;
    }
}

// Red and blue trade places: the file stores red first, the bitmap blue.
template <unsigned channels>
void StoreBlueFirst(const BYTE* rgb, BYTE* out, std::size_t pixels) {
    for (std::size_t p = 0; p < pixels; ++p, rgb += channels, out += channels) {
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
        if constexpr (channels == 4) out[3] = rgb[3];
    }
}

// The IDAT chunks one after another, each checked against its CRC before
// its data is handed out.
class ImageDataChunks {
public:
    ImageDataChunks(const BYTE* file, std::size_t size, std::size_t idat) : file_(file), size_(size), next_(idat - 8) {}

    // The next chunk's data, or a reason in `failure` when there is none.
    bool Next(const BYTE*& data, std::size_t& length, std::string& failure) {
        for (;;) {
            if (size_ - next_ < 8) return Fail(failure, "truncated PNG data");
            const std::size_t chunkLength = ReadBigEndian32(file_ + next_);
            if (std::memcmp(file_ + next_ + 4, "IDAT", 4) != 0) return Fail(failure, "PNG: Not enough image data");
            if (size_ - next_ - 8 < chunkLength + std::size_t{4}) return Fail(failure, "truncated PNG data");
            const BYTE* type = file_ + next_ + 4;
            const auto crc = static_cast<std::uint32_t>(crc32(0, type, static_cast<uInt>(chunkLength + 4)));
            if (crc != ReadBigEndian32(type + 4 + chunkLength)) return Fail(failure, "PNG: IDAT: CRC error");
            data = type + 4;
            length = chunkLength;
            next_ += 12 + chunkLength;
            if (length > 0) return true;
        }
    }

private:
    static bool Fail(std::string& failure, const char* reason) {
        failure = reason;
        return false;
    }

    const BYTE* file_;
    std::size_t size_;
    std::size_t next_;
};

struct Inflater {
    z_stream stream{};
    bool started = false;
    ~Inflater() {
        if (started) inflateEnd(&stream);
    }
};

template <unsigned channels>
Status ReadRows(const BYTE* file, std::size_t size, std::size_t idat, GpImage& image, pigmo::PopulateAhead& ahead) {
    const std::size_t rowBytes = std::size_t{image.width} * channels;
    // Two rows in turn: the one being read, and the one above it, unfiltered.
    std::vector<BYTE> rowA(rowBytes + 1, 0), rowB(rowBytes + 1, 0);
    BYTE* current = rowA.data();
    BYTE* above = rowB.data();
    ImageDataChunks chunks(file, size, idat);
    Inflater inflater;
    if (inflateInit(&inflater.stream) != Z_OK) return Refused("PNG: not enough memory to inflate");
    inflater.started = true;
    z_stream& z = inflater.stream;
    // Each chunk's CRC covers the compressed bytes; the stream's own
    // checksum over the inflated rows is neither computed nor checked.
    inflateValidate(&z, 0);
    bool ended = false;
    std::string failure;
    for (UINT y = 0; y < image.height; ++y) {
        z.next_out = current;
        z.avail_out = static_cast<uInt>(rowBytes + 1);
        while (z.avail_out > 0) {
            if (ended) return Refused("PNG: Not enough image data");
            if (z.avail_in == 0) {
                const BYTE* data = nullptr;
                std::size_t length = 0;
                if (!chunks.Next(data, length, failure)) return Refused(failure);
                z.next_in = const_cast<BYTE*>(data);
                z.avail_in = static_cast<uInt>(length);
            }
            const int result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended = true;
            } else if (result != Z_OK) {
                return Refused(std::string("PNG: IDAT: ") + (z.msg ? z.msg : "decompression error"));
            }
        }
        if (!Unfilter<channels>(current[0], current + 1, above + 1, rowBytes))
            return Refused("PNG: bad adaptive filter value");
        StoreBlueFirst<channels>(current + 1, image.Row(y), image.width);
        std::swap(current, above);
        ahead.Reached(static_cast<std::size_t>(image.stride) * (y + 1));
    }
    return Ok;
}

}  // namespace

Status ReadTrueColourRows(const BYTE* file, std::size_t size, std::size_t idat, unsigned channels, GpImage& image,
                          pigmo::PopulateAhead& ahead) {
    if (idat < 8 || idat > size) return Refused("truncated PNG data");
    return channels == 4 ? ReadRows<4>(file, size, idat, image, ahead) : ReadRows<3>(file, size, idat, image, ahead);
}

}  // namespace Gdiplus::codecs
