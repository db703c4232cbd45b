// What every decoder's fuzz target does with an input: decode it under the
// fuzzing pixel limit and free what came out; the sanitizers report what
// goes wrong.
//
// A few bytes can validly code a very large image (lossless WebP, fax-coded
// TIFF: a bit or less for a whole row), and decoding the largest ones takes
// more than the smoke run's memory limit, for no fault. The targets lower
// the pixel limit, as a service may, to 2^26 pixels: some 512 MB between a
// bitmap of 32-bit pixels and a decoder's buffer of the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"

constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 26;

using FuzzedDecoder = Gdiplus::Status (*)(const Gdiplus::BYTE*, std::size_t, std::unique_ptr<Gdiplus::GpImage>&);

inline int FuzzDecoder(FuzzedDecoder decode, const std::uint8_t* data, std::size_t size) {
    Gdiplus::codecs::ScopedImageLimits limits({Gdiplus::codecs::kMaxImageSide, kFuzzMaxPixels});
    std::unique_ptr<Gdiplus::GpImage> image;
    if (decode(data, size, image) == Gdiplus::Ok) Gdiplus::GdipDisposeImage(image.release());
    return 0;
}
