// Feeds arbitrary bytes to the BMP decoder; the sanitizers report what goes wrong.
#include "fuzz/decoder_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzDecoder(Gdiplus::codecs::DecodeBmp, data, size);
}
