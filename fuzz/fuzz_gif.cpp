// Feeds arbitrary bytes to the GIF decoder; the sanitizers report what goes wrong.
#include "fuzz/decoder_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzDecoder(Gdiplus::codecs::DecodeGif, data, size);
}
