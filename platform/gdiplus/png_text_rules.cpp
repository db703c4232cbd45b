// What a PNG text chunk must be to be copied.
#include "platform/gdiplus/png_text_rules.h"

#include <algorithm>
#include <cstring>

namespace Gdiplus {

namespace {

constexpr std::size_t kMaxKeywordBytes = 79;
constexpr BYTE kDeflate = 0;

bool IsKeywordByte(BYTE c) { return (c >= 32 && c <= 126) || c >= 161; }

bool IsKeyword(const BYTE* keyword, std::size_t length) {
    if (length == 0 || length > kMaxKeywordBytes) return false;
    if (keyword[0] == ' ' || keyword[length - 1] == ' ') return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (!IsKeywordByte(keyword[i])) return false;
        if (keyword[i] == ' ' && keyword[i + 1] == ' ') return false;
    }
    return true;
}

}  // namespace

bool FollowsTextRules(const PngChunkView& chunk) {
    const BYTE* end = chunk.data + chunk.length;
    const BYTE* separator = std::find(chunk.data, end, BYTE{0});
    if (!IsKeyword(chunk.data, static_cast<std::size_t>(separator - chunk.data))) return false;
    // A tEXt without its zero byte is the keyword alone, as readers take it.
    if (separator == end) return chunk.Is("tEXt");
    const BYTE* rest = separator + 1;
    const auto restLength = static_cast<std::size_t>(end - rest);
    if (chunk.Is("tEXt")) return std::memchr(rest, 0, restLength) == nullptr;
    if (chunk.Is("zTXt")) return restLength >= 1 && rest[0] == kDeflate;
    if (chunk.Is("iTXt")) return restLength >= 2 && rest[0] <= 1 && rest[1] == kDeflate;
    return false;
}

}  // namespace Gdiplus
