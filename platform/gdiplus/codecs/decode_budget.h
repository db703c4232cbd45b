// How large an image a decoder may allocate. Two rules, both checked before
// any allocation that depends on the image's size:
//  - the size limits: at most 65535 pixels a side and fewer than 2^30
//    pixels, lowered (never raised) by the ScopedImageLimits in force on the
//    decoding thread, so that a service can refuse large uploads early;
//  - the decode budget: an image may only be as large as the bytes that
//    carry its pixels can code, at the most their coding can expand them
//    (deflate 1032:1, LZW about 2731:1, ...). Comments, unknown chunks and
//    trailing bytes carry no pixels and so raise nothing.
// A refusal sets the failure reason; both rules give ValueOverflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/image.h"

namespace Gdiplus::codecs {

constexpr UINT kMaxImageSide = 65535;
// The pixel limit is the bitmaps' own, kMaxBitmapPixels (the first count refused).

// Every image may use this much whatever its data, so that small images
// never depend on the expansion bounds.
constexpr std::uint64_t kDecodeSlack = std::uint64_t{1} << 20;

// Images larger than this (in the bytes their samples or pixels take) have
// their data checked, decoded once without being kept or with only a few
// rows kept, before the bitmap is allocated: a small file whose data is
// corrupt or short is then refused without claiming the memory its header
// asks for. Smaller ones cost at most this much when damaged.
constexpr std::uint64_t kCheckFirstBytes = std::uint64_t{64} << 20;

struct ImageLimits {
    UINT maxSide;             // largest side allowed
    std::uint64_t maxPixels;  // largest pixel count allowed
};

// The fixed limits: kMaxImageSide and kMaxBitmapPixels - 1.
ImageLimits BuiltInLimits();

// Lowers the limits on the calling thread for as long as it lives, and
// restores the ones in force before it. Values above the built-in limits, or
// 0, leave those. The loaders' signatures (GdipCreateBitmapFromFile and its
// stream form) carry no limits, so a job's limits reach the decoders this way,
// put in force by the job's PlatformScope.
class ScopedImageLimits {
public:
    explicit ScopedImageLimits(ImageLimits limits);
    ~ScopedImageLimits();
    ScopedImageLimits(const ScopedImageLimits&) = delete;
    ScopedImageLimits& operator=(const ScopedImageLimits&) = delete;

private:
    ImageLimits previous_;
};

// The limits in force on this thread; formatMaxSide lowers the side further
// for formats that cannot be larger.
ImageLimits EffectiveLimits(UINT formatMaxSide = kMaxImageSide);

// The reason an image of width x height is refused under `limits`:
// "image of W × H pixels is over the limit of S × S or P pixels", with P as
// "2^30" for the built-in pixel limit.
std::string OverLimitsReason(std::uint64_t width, std::uint64_t height, const ImageLimits& limits);

// Ok when width x height is within the limits; InvalidParameter for an
// empty image, ValueOverflow (with the reason) otherwise.
Status CheckImageLimits(std::uint64_t width, std::uint64_t height, UINT formatMaxSide = kMaxImageSide);

// a * b, or UINT64_MAX when the product does not fit.
std::uint64_t CheckedProduct(std::uint64_t a, std::uint64_t b);

// Ok when `needed` units (bytes or pixels, as the format counts them) fit in
// kDecodeSlack + expansion * carrierBytes. Otherwise ValueOverflow, with a
// reason naming the format and its data.
Status CheckDecodeBudget(std::string_view format, std::uint64_t needed, std::uint64_t carrierBytes,
                         std::uint64_t expansion, std::uint64_t width, std::uint64_t height);

// The limits, then whether a bitmap of that size and format can be
// addressed at all (rows padded to four bytes as the bitmap stores them).
Status CheckBitmapSize(std::uint64_t width, std::uint64_t height, PixelFormat format,
                       UINT formatMaxSide = kMaxImageSide);

// Sets a reason and returns OutOfMemory: for decoders whose library
// reported that an allocation failed.
Status NotEnoughMemory();

}  // namespace Gdiplus::codecs
