// The five prefix codes of one part of a lossless WebP image.
#include "platform/gdiplus/codecs/lossless_prefix_group.h"

#include "platform/gdiplus/codecs/lossless_backward_reference.h"

namespace Gdiplus::codecs::lossless {

namespace {

// Green is judged first because its symbol decides which other codes matter: a literal also needs
// red, blue and alpha to be single, a length needs distance.
FixedSymbol FixedSymbolOf(const PrefixGroup& group) {
    if (!group.green.IsSingle()) return FixedSymbol::None;
    unsigned symbol = group.green.single;
    if (symbol < 256)
        return group.red.IsSingle() && group.blue.IsSingle() && group.alpha.IsSingle() ? FixedSymbol::Pixel
                                                                                        : FixedSymbol::None;
    // A single length or distance symbol can still be followed by raw extra bits that vary, so
    // both prefixes must be below 4.
    if (symbol < 256 + kLengthSymbols)
        return HasNoExtraBits(symbol - 256) && group.distance.IsSingle() && HasNoExtraBits(group.distance.single)
                   ? FixedSymbol::Copy
                   : FixedSymbol::None;
    // From 280 up the symbol is a colour-cache index, complete without the other four codes.
    return FixedSymbol::Pixel;
}

}  // namespace

bool ReadPrefixGroup(BitReader& bits, PrefixCodeStore& store, unsigned cacheBits, PrefixGroup& group) {
    // Without the test, cacheBits 0 would add 1u << 0, one symbol too many.
    const unsigned greenSymbols = 256 + kLengthSymbols + (cacheBits > 0 ? 1u << cacheBits : 0);
    if (!store.Read(bits, greenSymbols, group.green) || !store.Read(bits, 256, group.red) ||
        !store.Read(bits, 256, group.blue) || !store.Read(bits, 256, group.alpha) ||
        !store.Read(bits, kDistanceSymbols, group.distance))
        return false;
    group.fixed = FixedSymbolOf(group);
    if (group.fixed == FixedSymbol::Copy) {
        // Same result as PrefixValue without extra bits: green 258 gives length 3.
        group.copyLength = group.green.single - 256 + 1;
        group.copyDistanceCode = group.distance.single + 1u;
    }
    return true;
}

}  // namespace Gdiplus::codecs::lossless
