// The suffixes of the formats the library reads, from the decoders' own list.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "pigmo.h"
#include "platform/gdiplus/codecs/codec.h"

namespace {

// "*.BMP;*.DIB" of every decoder as ".bmp .dib", in the decoders' order.
std::string SuffixesOfDecoders() {
    std::string suffixes;
    for (const Gdiplus::codecs::Decoder& decoder : Gdiplus::codecs::Decoders()) {
        std::string_view patterns = decoder.info.FilenameExtension;
        while (!patterns.empty()) {
            const std::size_t end = std::min(patterns.find(';'), patterns.size());
            std::string_view pattern = patterns.substr(0, end);
            if (pattern.starts_with('*')) pattern.remove_prefix(1);
            if (!suffixes.empty()) suffixes += ' ';
            for (const char c : pattern) suffixes += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            patterns.remove_prefix(end < patterns.size() ? end + 1 : end);
        }
    }
    return suffixes;
}

}  // namespace

extern "C" {

const char* pigmo_input_suffixes(void) {
    try {
        static const std::string suffixes = SuffixesOfDecoders();
        return suffixes.c_str();
    } catch (...) {
        // Without memory for the text the static stays unmade, and a later
        // call tries again.
        return "";
    }
}

}  // extern "C"
