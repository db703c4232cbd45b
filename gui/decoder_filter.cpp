// The file dialog's filter from the installed decoders.
#include "gui/decoder_filter.h"

#include <algorithm>
#include <cctype>

namespace {

// Builds the filter in one pass: each decoder's lower-cased patterns go into both the combined
// entry and its own, and the two texts are joined at the end. Null names or patterns count as
// empty.
std::string LowerCase(const char* text) {
    std::string lowered = text ? text : "";
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

}  // namespace

std::string FormatDecoderFilter(std::span<const Gdiplus::ImageCodecInfo> decoders) {
    std::string combined = "All Supported Formats|";
    std::string formats;
    for (std::size_t i = 0; i < decoders.size(); ++i) {
        std::string patterns = LowerCase(decoders[i].FilenameExtension);
        const char* description = decoders[i].FormatDescription ? decoders[i].FormatDescription : "";
        // For example, "BMP" with "*.BMP;*.DIB" gives "BMP files(*.bmp;*.dib)|*.bmp;*.dib|".
        formats += std::string(description) + " files(" + patterns + ")|" + patterns + "|";
        combined += patterns;
        if (i + 1 < decoders.size()) combined += ";";
    }
    return combined + "|" + formats;
}

void SeparateWithNul(std::string& filter) { std::replace(filter.begin(), filter.end(), '|', '\0'); }
