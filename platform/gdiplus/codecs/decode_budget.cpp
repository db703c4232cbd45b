// How large an image a decoder may allocate.
#include "platform/gdiplus/codecs/decode_budget.h"

#include <bit>
#include <string>

#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image.h"

namespace Gdiplus::codecs {

namespace {

// Decides, from the size an image claims, whether a decoder may go on to allocate it. The limits
// in force are kept per thread: a ScopedImageLimits swaps them for its lifetime and the checks
// read them through EffectiveLimits, so the scope must be opened on the thread that decodes.
// CheckBitmapSize builds on CheckImageLimits, while CheckDecodeBudget separately weighs the size
// against the bytes that carry the pixels. Each refusal stores a reason before returning its
// status.
ImageLimits& LimitsInForce() {
    thread_local ImageLimits limits = BuiltInLimits();
    return limits;
}

std::string Dimensions(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " \u00d7 " + std::to_string(height);
}

}  // namespace

ImageLimits BuiltInLimits() { return {kMaxImageSide, kMaxBitmapPixels - 1}; }

std::string OverLimitsReason(std::uint64_t width, std::uint64_t height, const ImageLimits& limits) {
    static_assert(std::has_single_bit(kMaxBitmapPixels), "the built-in pixel limit is told as a power of two");
    // The stored limit is one below the power of two, so the comparison adds that back by testing
    // for kMaxBitmapPixels - 1. For a power of two, the count of trailing zero bits is the
    // exponent.
    const std::string pixels = limits.maxPixels == kMaxBitmapPixels - 1
                                   ? "2^" + std::to_string(std::countr_zero(kMaxBitmapPixels))
                                   : std::to_string(limits.maxPixels);
    return "image of " + Dimensions(width, height) + " pixels is over the limit of " +
           Dimensions(limits.maxSide, limits.maxSide) + " or " + pixels + " pixels";
}

// The old limits are saved before the body overwrites them. New values are measured against the
// built-in limits, not the saved ones, so an inner scope replaces an outer one: 5000 inside 1000
// gives 5000.
ScopedImageLimits::ScopedImageLimits(ImageLimits limits) : previous_(LimitsInForce()) {
    const ImageLimits builtIn = BuiltInLimits();
    ImageLimits& inForce = LimitsInForce();
    inForce.maxSide = limits.maxSide != 0 && limits.maxSide < builtIn.maxSide ? limits.maxSide : builtIn.maxSide;
    inForce.maxPixels =
        limits.maxPixels != 0 && limits.maxPixels < builtIn.maxPixels ? limits.maxPixels : builtIn.maxPixels;
}

// Scopes must end in the reverse of the order they began, on the same thread, or the wrong limits
// come back.
ScopedImageLimits::~ScopedImageLimits() { LimitsInForce() = previous_; }

ImageLimits EffectiveLimits(UINT formatMaxSide) {
    ImageLimits limits = LimitsInForce();
    // Works on a copy, so one format's smaller side does not affect later images on the thread.
    if (formatMaxSide < limits.maxSide) limits.maxSide = formatMaxSide;
    return limits;
}

Status CheckImageLimits(std::uint64_t width, std::uint64_t height, UINT formatMaxSide) {
    if (width == 0 || height == 0) {
        SetFailureReason("image of " + Dimensions(width, height) + " pixels is empty");
        return InvalidParameter;
    }
    ImageLimits limits = EffectiveLimits(formatMaxSide);
    // The limits themselves are allowed. The pixel count needs its own test: 40000 by 40000 passes
    // the built-in side limit but has 1.6 billion pixels, over the built-in count.
    if (width <= limits.maxSide && height <= limits.maxSide && CheckedProduct(width, height) <= limits.maxPixels)
        return Ok;
    SetFailureReason(OverLimitsReason(width, height, limits));
    return ValueOverflow;
}

std::uint64_t CheckedProduct(std::uint64_t a, std::uint64_t b) {
    // Dividing tests for overflow without causing it, and the check for 0 keeps that division
    // valid.
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

Status CheckDecodeBudget(std::string_view format, std::uint64_t needed, std::uint64_t carrierBytes,
                         std::uint64_t expansion, std::uint64_t width, std::uint64_t height) {
    std::uint64_t budget = CheckedProduct(carrierBytes, expansion);
    // The sum stops at the maximum rather than wrapping round to a tiny budget. With 1000 bytes at
    // 1032 to 1, the budget is 1032000 + 1048576 = 2080576.
    budget = budget > UINT64_MAX - kDecodeSlack ? UINT64_MAX : budget + kDecodeSlack;
    if (needed <= budget) return Ok;
    SetFailureReason(std::string(format) + " data of " + std::to_string(carrierBytes) +
                     " bytes cannot hold an image of " + Dimensions(width, height) + " pixels");
    return ValueOverflow;
}

Status CheckBitmapSize(std::uint64_t width, std::uint64_t height, PixelFormat format, UINT formatMaxSide) {
    // Must run first: the cast of the width to UINT below relies on the side limit it enforces.
    Status status = CheckImageLimits(width, height, formatMaxSide);
    if (status != Ok) return status;
    // Sides are at most 65535 here, so the row fits any INT.
    if (AlignedRowBytes(static_cast<UINT>(width), format) == 0) {
        SetFailureReason("image rows of " + std::to_string(width) + " pixels are too long");
        return ValueOverflow;
    }
    return Ok;
}

Status NotEnoughMemory() {
    SetFailureReason(DescribeStatus(OutOfMemory));
    return OutOfMemory;
}

}  // namespace Gdiplus::codecs
