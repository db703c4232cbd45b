// Feeds arbitrary bytes to the TIFF decoder; the sanitizers report what goes wrong.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gdiplus/codecs/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<Gdiplus::GpImage> image;
    if (Gdiplus::codecs::DecodeTiff(data, size, image) == Gdiplus::Ok) Gdiplus::GdipDisposeImage(image.release());
    return 0;
}
