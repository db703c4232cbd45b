// The first bytes by which each format is known. The decoder list hands
// these very tables out (SigCount, SigSize, SigPattern, SigMask), and the
// decoders' signature tests read them, so the two cannot disagree.
#pragma once

#include <cstddef>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus::codecs {

// count alternative patterns of size bytes each, one after the other, and a
// mask as long as each: a set mask bit says the file's bit must equal the
// pattern's.
struct Signature {
    UINT count;
    UINT size;
    const BYTE* patterns;
    const BYTE* masks;
};

// Whether the data starts with one of the signature's patterns.
constexpr bool Matches(const Signature& signature, const BYTE* data, std::size_t size) {
    if (size < signature.size) return false;
    for (UINT i = 0; i < signature.count; ++i) {
        const BYTE* pattern = signature.patterns + std::size_t{i} * signature.size;
        const BYTE* mask = signature.masks + std::size_t{i} * signature.size;
        UINT j = 0;
        while (j < signature.size && ((data[j] ^ pattern[j]) & mask[j]) == 0) ++j;
        if (j == signature.size) return true;
    }
    return false;
}

namespace signature_bytes {

// Long enough for the longest table that has every bit significant.
inline constexpr BYTE all[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr BYTE bmp[] = {'B', 'M'};
inline constexpr BYTE jpeg[] = {0xFF, 0xD8, 0xFF};
inline constexpr BYTE gif[] = {'G', 'I', 'F', '8', '7', 'a', 'G', 'I', 'F', '8', '9', 'a'};
// Classic TIFF, then BigTIFF, each in both byte orders.
inline constexpr BYTE tiff[] = {'I', 'I', '*', 0, 'M', 'M', 0, '*', 'I', 'I', '+', 0, 'M', 'M', 0, '+'};
inline constexpr BYTE png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr BYTE ico[] = {0, 0, 1, 0};
// The RIFF container's length sits between the two tags.
inline constexpr BYTE webp[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
inline constexpr BYTE webpMask[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

// A table of count patterns with every bit significant.
template <UINT count, std::size_t bytes>
constexpr Signature Exact(const BYTE (&patterns)[bytes]) {
    static_assert(bytes % count == 0 && bytes <= sizeof all);
    return {count, static_cast<UINT>(bytes / count), patterns, all};
}

}  // namespace signature_bytes

inline constexpr Signature kBmpSignature = signature_bytes::Exact<1>(signature_bytes::bmp);
inline constexpr Signature kJpegSignature = signature_bytes::Exact<1>(signature_bytes::jpeg);
inline constexpr Signature kGifSignature = signature_bytes::Exact<2>(signature_bytes::gif);
inline constexpr Signature kTiffSignature = signature_bytes::Exact<4>(signature_bytes::tiff);
inline constexpr Signature kPngSignature = signature_bytes::Exact<1>(signature_bytes::png);
inline constexpr Signature kIcoSignature = signature_bytes::Exact<1>(signature_bytes::ico);
inline constexpr Signature kWebpSignature = {1, sizeof signature_bytes::webp, signature_bytes::webp,
                                             signature_bytes::webpMask};

}  // namespace Gdiplus::codecs
