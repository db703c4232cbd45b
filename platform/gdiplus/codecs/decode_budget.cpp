#include "platform/gdiplus/codecs/decode_budget.h"

#include "platform/gdiplus/image.h"

namespace Gdiplus::codecs {

std::uint64_t DecodeBudget(std::size_t encodedSize) {
    constexpr std::uint64_t base = std::uint64_t{64} << 20;
    constexpr std::uint64_t perByte = 4096;
    std::uint64_t size = encodedSize;
    // Files beyond a few terabytes would overflow; they are far past any
    // allowed image anyway.
    if (size > (UINT64_MAX - base) / perByte) return UINT64_MAX;
    return base + perByte * size;
}

Status CheckImageSize(std::uint64_t width, std::uint64_t height, double bytesPerPixel,
                      std::size_t encodedSize, UINT maxSide) {
    if (width == 0 || height == 0) return InvalidParameter;
    if (width > maxSide || height > maxSide) return ValueOverflow;
    std::uint64_t pixels = width * height;  // sides below 2^32: the product fits
    if (pixels >= MaxImagePixels) return ValueOverflow;
    double bytes = static_cast<double>(pixels) * bytesPerPixel;
    if (bytes > static_cast<double>(DecodeBudget(encodedSize))) return ValueOverflow;
    return Ok;
}

Status CheckBitmapSize(std::uint64_t width, std::uint64_t height, PixelFormat format,
                       std::size_t encodedSize, UINT maxSide) {
    if (width == 0 || height == 0) return InvalidParameter;
    if (width > maxSide || height > maxSide) return ValueOverflow;
    std::size_t rowBytes = AlignedRowBytes(static_cast<UINT>(width), format);
    if (rowBytes == 0) return ValueOverflow;
    return CheckImageSize(width, height, static_cast<double>(rowBytes) / static_cast<double>(width),
                          encodedSize, maxSide);
}

}  // namespace Gdiplus::codecs
