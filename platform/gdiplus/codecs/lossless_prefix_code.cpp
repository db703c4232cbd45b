// The prefix codes of lossless WebP.
#include "platform/gdiplus/codecs/lossless_prefix_code.h"

#include <algorithm>

namespace Gdiplus::codecs::lossless {

namespace {

// The order in which the code-length code's own lengths are stored: the
// repeat codes and the short lengths first, as they are the likely ones.
constexpr std::uint8_t kCodeLengthOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr unsigned kCodeLengthSymbols = 19;
constexpr unsigned kTableBits = 8;

// Words are stored first bit first, so a table indexed by the next bits
// from the reader holds each canonical word bit-reversed.
unsigned Reversed(unsigned word, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed = (reversed << 1) | ((word >> i) & 1);
    return reversed;
}

}  // namespace

bool PrefixCodeStore::Read(BitReader& bits, unsigned alphabetSize, PrefixCode& code) {
    return bits.Read(1) ? ReadSimple(bits, alphabetSize, code) : ReadNormal(bits, alphabetSize, code);
}

// One or two symbols below 256. libwebp sets their lengths among the whole
// alphabet's and then builds the code from the alphabet alone, so a symbol
// past the alphabet (possible for the 40 distance codes) is dropped rather
// than refused, and one named twice is a single symbol.
bool PrefixCodeStore::ReadSimple(BitReader& bits, unsigned alphabetSize, PrefixCode& code) {
    unsigned count = bits.Read(1) + 1;
    unsigned firstBits = bits.Read(1) ? 8 : 1;
    unsigned symbols[2];
    unsigned kept = 0;
    unsigned first = bits.Read(firstBits);
    if (first < alphabetSize) symbols[kept++] = first;
    if (count == 2) {
        unsigned second = bits.Read(8);
        if (second < alphabetSize && !(kept == 1 && symbols[0] == second)) symbols[kept++] = second;
    }
    if (kept == 0) return false;
    code = PrefixCode{};
    if (kept == 1) {
        code.single = static_cast<std::uint16_t>(symbols[0]);
        return true;
    }
    // Two words of one bit: 0 for the smaller symbol, as canonical codes go.
    code.tableBits = 1;
    code.maxLength = 1;
    code.table = static_cast<std::uint32_t>(words_.size());
    unsigned low = std::min(symbols[0], symbols[1]), high = std::max(symbols[0], symbols[1]);
    words_.push_back(static_cast<std::uint16_t>((1u << kSymbolBits) | low));
    words_.push_back(static_cast<std::uint16_t>((1u << kSymbolBits) | high));
    return true;
}

bool PrefixCodeStore::ReadNormal(BitReader& bits, unsigned alphabetSize, PrefixCode& code) {
    std::uint8_t lengthCodeLengths[kCodeLengthSymbols] = {};
    unsigned stored = 4 + bits.Read(4);
    for (unsigned i = 0; i < stored; ++i) lengthCodeLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits.Read(3));
    // The code-length code is needed only while this code is read.
    std::size_t mark = words_.size();
    PrefixCode lengthCode;
    bool read = Build(lengthCodeLengths, kCodeLengthSymbols, lengthCode) &&
                ReadCodeLengths(bits, lengthCode, alphabetSize);
    words_.resize(mark);
    return read && Build(lengths_.data(), alphabetSize, code);
}

// Lengths 0..15 as they are; 16 repeats the last non-zero length (8 before
// there is one) 3..6 times, 17 and 18 give 3..10 and 11..138 zeros. An
// optional max_symbol caps the number of those codes read, repeats
// counting once; the lengths it leaves unread are zero.
bool PrefixCodeStore::ReadCodeLengths(BitReader& bits, const PrefixCode& lengthCode, unsigned alphabetSize) {
    unsigned codesLeft = alphabetSize;
    if (bits.Read(1)) {
        unsigned lengthBits = 2 + 2 * bits.Read(3);
        codesLeft = 2 + bits.Read(lengthBits);
        if (codesLeft > alphabetSize) return false;
    }
    std::fill(lengths_.begin(), lengths_.begin() + alphabetSize, 0);
    unsigned symbol = 0;
    std::uint8_t previous = 8;
    while (symbol < alphabetSize && codesLeft-- > 0) {
        unsigned length = ReadSymbol(lengthCode, bits);
        if (length < 16) {
            lengths_[symbol++] = static_cast<std::uint8_t>(length);
            if (length != 0) previous = static_cast<std::uint8_t>(length);
            continue;
        }
        unsigned repeat = length == 16 ? 3 + bits.Read(2) : length == 17 ? 3 + bits.Read(3) : 11 + bits.Read(7);
        if (repeat > alphabetSize - symbol) return false;
        std::fill_n(lengths_.begin() + symbol, repeat, length == 16 ? previous : 0);
        symbol += repeat;
    }
    return true;
}

// A code must be complete: its words fill the whole space of bit strings,
// none over and none left. The one exception is a single symbol, which is
// read in no bits whatever its length says; no symbol at all is refused.
bool PrefixCodeStore::Build(const std::uint8_t* lengths, unsigned count, PrefixCode& code) {
    std::array<unsigned, kMaxCodeLength + 1> perLength{};
    unsigned used = 0, last = 0;
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] == 0) continue;
        ++perLength[lengths[s]];
        ++used;
        last = s;
    }
    if (used == 0) return false;
    code = PrefixCode{};
    if (used == 1) {
        code.single = static_cast<std::uint16_t>(last);
        return true;
    }
    int open = 1;
    unsigned maxLength = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        open = 2 * open - static_cast<int>(perLength[length]);
        if (open < 0) return false;
        if (perLength[length] != 0) maxLength = length;
    }
    if (open != 0) return false;

    code.maxLength = static_cast<std::uint8_t>(maxLength);
    code.tableBits = static_cast<std::uint8_t>(std::min(maxLength, kTableBits));
    const unsigned tableSize = 1u << code.tableBits;
    code.table = static_cast<std::uint32_t>(words_.size());
    words_.resize(words_.size() + tableSize, 0);
    const bool hasLongWords = maxLength > code.tableBits;
    std::array<unsigned, kMaxCodeLength + 1> nextInOrder{};
    if (hasLongWords) {
        code.longWords = static_cast<std::uint32_t>(words_.size());
        for (unsigned length = 0; length <= kMaxCodeLength; ++length)
            words_.push_back(static_cast<std::uint16_t>(perLength[length]));
        words_.resize(words_.size() + used);
        for (unsigned length = 1, at = 0; length <= kMaxCodeLength; ++length) {
            nextInOrder[length] = at;
            at += perLength[length];
        }
    }

    std::array<unsigned, kMaxCodeLength + 1> nextWord{};
    for (unsigned length = 1, word = 0; length <= kMaxCodeLength; ++length) {
        nextWord[length] = word;
        word = (word + perLength[length]) << 1;
    }
    std::uint16_t* table = words_.data() + code.table;
    std::uint16_t* inOrder = hasLongWords ? words_.data() + code.longWords + kMaxCodeLength + 1 : nullptr;
    for (unsigned s = 0; s < count; ++s) {
        unsigned length = lengths[s];
        if (length == 0) continue;
        unsigned word = nextWord[length]++;
        if (inOrder) inOrder[nextInOrder[length]++] = static_cast<std::uint16_t>(s);
        if (length > code.tableBits) continue;
        auto entry = static_cast<std::uint16_t>((length << kSymbolBits) | s);
        for (unsigned i = Reversed(word, length); i < tableSize; i += 1u << length) table[i] = entry;
    }
    return true;
}

// Words longer than the table are rare; they are found one bit at a time
// from the counts by length, as canonical codes allow.
unsigned PrefixCodeStore::ReadLongWord(const PrefixCode& code, BitReader& bits, std::uint64_t next) const {
    const std::uint16_t* perLength = words_.data() + code.longWords;
    const std::uint16_t* inOrder = perLength + kMaxCodeLength + 1;
    int word = 0, first = 0, index = 0;
    for (unsigned length = 1; length <= code.maxLength; ++length) {
        word |= static_cast<int>((next >> (length - 1)) & 1);
        int count = perLength[length];
        if (word - first < count) {
            bits.Skip(length);
            return inOrder[index + word - first];
        }
        index += count;
        first = (first + count) << 1;
        word <<= 1;
    }
    return 0;  // not reached: the code is complete
}

}  // namespace Gdiplus::codecs::lossless
