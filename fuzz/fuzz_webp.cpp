// Feeds arbitrary bytes to the WEBP decoder; the sanitizers report what goes wrong.
//
// A few bytes of lossless data can validly code the largest image the
// format has (16383 x 16383), whose decoding takes 2.25 GB between the
// bitmap and libwebp's own buffer: more than the smoke run's memory limit,
// for no fault. The target lowers the pixel limit, as a service may, to 2^26
// pixels (about 540 MB at the most).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Gdiplus::codecs::ScopedImageLimits limits({Gdiplus::codecs::kMaxImageSide, std::uint64_t{1} << 26});
    std::unique_ptr<Gdiplus::GpImage> image;
    if (Gdiplus::codecs::DecodeWebp(data, size, image) == Gdiplus::Ok) Gdiplus::GdipDisposeImage(image.release());
    return 0;
}
