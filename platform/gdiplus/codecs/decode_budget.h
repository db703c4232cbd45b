// How much a decoder may allocate for one encoded file. A small file must not
// be able to claim a huge image: every decoder checks the output bitmap (and
// any whole-image buffer of its library) against these rules before it
// allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus::codecs {

constexpr UINT MaxImageSide = 65535;
constexpr std::uint64_t MaxImagePixels = std::uint64_t{1} << 30;

// Bytes of decoded data that an encoded file of encodedSize bytes can
// justify: 64 MiB plus 4096 bytes per encoded byte.
std::uint64_t DecodeBudget(std::size_t encodedSize);

// Ok when a width x height image of bytesPerPixel-sized pixels may be
// allocated for a file of encodedSize bytes. InvalidParameter for an empty
// image, ValueOverflow when a side exceeds maxSide, the area reaches 2^30
// pixels or the bytes exceed the budget.
Status CheckImageSize(std::uint64_t width, std::uint64_t height, double bytesPerPixel,
                      std::size_t encodedSize, UINT maxSide = MaxImageSide);

// The same check for an output bitmap in a given pixel format, rows padded
// to four bytes as the bitmap stores them.
Status CheckBitmapSize(std::uint64_t width, std::uint64_t height, PixelFormat format,
                       std::size_t encodedSize, UINT maxSide = MaxImageSide);

}  // namespace Gdiplus::codecs
