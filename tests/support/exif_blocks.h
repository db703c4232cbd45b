// EXIF blocks built and read byte by byte for the tests, independent of the
// program's own reader: a first directory of the entries given, in either
// byte order, and the entries of a block read back.
#pragma once

#include <cstdint>
#include <vector>

// Block writes count as given and does not check it against the type or the length of value.
struct ExifEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
    std::uint32_t count;
    std::vector<std::uint8_t> value;  // in the block's byte order; over four bytes it goes after the directory
};

// The byte order is fixed at construction and applies to values as well as directory fields, so
// entries should come from a builder of the same order as the one that calls Block.
class ExifBlockBuilder {
public:
    explicit ExifBlockBuilder(bool bigEndian) : big_(bigEndian) {}

    // Keeps the low 16 bits: 0x0102 becomes 01 02 when big-endian and 02 01 otherwise.
    std::vector<std::uint8_t> U16(std::uint32_t v) const {
        return big_ ? std::vector<std::uint8_t>{std::uint8_t(v >> 8), std::uint8_t(v)}
                    : std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)};
    }
    // Orders the two halves as U16 orders bytes, so little-endian 0x01020304 gives 04 03 02 01.
    std::vector<std::uint8_t> U32(std::uint32_t v) const {
        std::vector<std::uint8_t> high = U16(v >> 16), low = U16(v & 0xFFFF);
        std::vector<std::uint8_t> out = big_ ? high : low;
        const std::vector<std::uint8_t>& rest = big_ ? low : high;
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
    ExifEntry Short(std::uint16_t tag, std::uint16_t value) const { return {tag, 3, 1, U16(value)}; }
    ExifEntry Rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator) const {
        std::vector<std::uint8_t> value = U32(numerator), low = U32(denominator);
        value.insert(value.end(), low.begin(), low.end());
        return {tag, 5, 1, value};
    }
    // The count includes the terminating zero: "abc" takes four bytes and stays inside its entry,
    // while "abcd" takes five and moves to the data area.
    ExifEntry Ascii(std::uint16_t tag, const char* text) const {
        std::vector<std::uint8_t> value;
        for (const char* c = text; *c; ++c) value.push_back(static_cast<std::uint8_t>(*c));
        value.push_back(0);
        return {tag, 2, static_cast<std::uint32_t>(value.size()), value};
    }

    // Entries are written in the order given, without sorting or duplicate checks, so tests
    // control the exact layout.
    std::vector<std::uint8_t> Block(const std::vector<ExifEntry>& entries) const {
        std::vector<std::uint8_t> out = {std::uint8_t(big_ ? 'M' : 'I'), std::uint8_t(big_ ? 'M' : 'I')};
        Put(out, U16(42));
        Put(out, U32(8));
        Put(out, U16(static_cast<std::uint32_t>(entries.size())));
        // Offset from the block's start to the data area: header 8, entry count 2, 12 per entry,
        // next-directory link 4. One entry gives 26.
        std::uint32_t data = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
        std::vector<std::uint8_t> area;
        for (const ExifEntry& e : entries) {
            Put(out, U16(e.tag));
            Put(out, U16(e.type));
            Put(out, U32(e.count));
            if (e.value.size() <= 4) {
                std::vector<std::uint8_t> inline_ = e.value;
                // Short values sit at the front of the four-byte field in both byte orders, with
                // zeros after them.
                inline_.resize(4, 0);
                Put(out, inline_);
            } else {
                // The offset is taken before the value is appended. With two rationals the
                // directory ends at 38, so they lie at 38 and 46.
                Put(out, U32(data + static_cast<std::uint32_t>(area.size())));
                Put(area, e.value);
            }
        }
        // A zero link marks the last directory.
        Put(out, U32(0));
        Put(out, area);
        return out;
    }

private:
    static void Put(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
        out.insert(out.end(), more.begin(), more.end());
    }
    bool big_;
};

// The first directory's entries as (tag, type, count, first SHORT value);
// empty when the block is not whole.
struct ReadEntry {
    std::uint16_t tag, type;
    std::uint32_t count;
    // The first two bytes of the value field, whatever the type; for a value stored outside the
    // entry they are part of its offset.
    std::uint16_t shortValue;
};

// nextDirectory must not be null and is written only on success. A whole block with zero entries
// also returns an empty list, but sets it.
inline std::vector<ReadEntry> ReadExifEntries(const std::vector<std::uint8_t>& block, std::uint32_t* nextDirectory) {
    if (block.size() < 8 || !((block[0] == 'M' && block[1] == 'M') || (block[0] == 'I' && block[1] == 'I')))
        return {};
    const bool big = block[0] == 'M';
    // Neither reader checks bounds; the size tests around them must come first.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(big ? (block[at] << 8) | block[at + 1] : block[at] | (block[at + 1] << 8));
    };
    auto u32 = [&](std::size_t at) {
        return big ? (std::uint32_t{u16(at)} << 16) | u16(at + 2) : (std::uint32_t{u16(at + 2)} << 16) | u16(at);
    };
    if (u16(2) != 42) return {};
    const std::size_t directory = u32(4);
    if (directory + 2 > block.size()) return {};
    const std::size_t count = u16(directory);
    // Covers the entries and the link after them: one entry at directory 8 needs 26 bytes. Values
    // outside the directory are not checked.
    if (directory + 2 + 12 * count + 4 > block.size()) return {};
    std::vector<ReadEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = directory + 2 + 12 * i;
        entries.push_back({u16(at), u16(at + 2), u32(at + 4), u16(at + 8)});
    }
    *nextDirectory = u32(directory + 2 + 12 * count);
    return entries;
}
