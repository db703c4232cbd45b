// The prefix codes of lossless WebP: reading one from the bitstream (the
// simple form of one or two symbols, or code lengths coded by a code-length
// code), refusing what the format does not allow, and reading symbols with
// it. The codes of an image live in one store, so that an image of many
// thousand codes costs a few words for each rather than an allocation.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gdiplus/codecs/lossless_bit_reader.h"

namespace Gdiplus::codecs::lossless {

// The symbols a code can have at most (green, lengths and a colour cache
// of 2^11) fit in twelve bits; the longest word is fifteen bits.
constexpr unsigned kMaxAlphabetSize = 256 + 24 + (1u << 11);
constexpr unsigned kMaxCodeLength = 15;

struct PrefixCode {
    // 0: a code of one symbol, which costs no bits to read.
    std::uint8_t tableBits = 0;
    std::uint8_t maxLength = 0;
    std::uint16_t single = 0;
    // Where the code's words start in the store: the table on its next
    // tableBits bits, then, for a code with words longer than those, the
    // number of words of each length and the symbols in code order.
    std::uint32_t table = 0;
    std::uint32_t longWords = 0;

    bool IsSingle() const { return tableBits == 0; }
};

class PrefixCodeStore {
public:
    // Reads a code over symbols 0 .. alphabetSize - 1. False when the
    // stream holds no code the format allows; after a read past the end
    // the answer means nothing (the caller asks the reader).
    bool Read(BitReader& bits, unsigned alphabetSize, PrefixCode& code);

    unsigned ReadSymbol(const PrefixCode& code, BitReader& bits) const {
        if (code.IsSingle()) return code.single;
        std::uint64_t next = bits.Peek();
        std::uint16_t entry = words_[code.table + (next & ((1u << code.tableBits) - 1))];
        if (entry >> kSymbolBits) {
            bits.Skip(entry >> kSymbolBits);
            return entry & kSymbolMask;
        }
        return ReadLongWord(code, bits, next);
    }

private:
    // A table entry: the word's length above its symbol; length 0 for the
    // start of a word longer than the table.
    static constexpr unsigned kSymbolBits = 12;
    static constexpr unsigned kSymbolMask = (1u << kSymbolBits) - 1;

    bool ReadSimple(BitReader& bits, unsigned alphabetSize, PrefixCode& code);
    bool ReadNormal(BitReader& bits, unsigned alphabetSize, PrefixCode& code);
    bool ReadCodeLengths(BitReader& bits, const PrefixCode& lengthCode, unsigned alphabetSize);
    bool Build(const std::uint8_t* lengths, unsigned count, PrefixCode& code);
    unsigned ReadLongWord(const PrefixCode& code, BitReader& bits, std::uint64_t next) const;

    std::vector<std::uint16_t> words_;
    std::array<std::uint8_t, kMaxAlphabetSize> lengths_{};
};

}  // namespace Gdiplus::codecs::lossless
