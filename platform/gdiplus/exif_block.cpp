// EXIF blocks: reading the tags the platform keeps, writing one.
#include "platform/gdiplus/exif_block.h"

#include <cstring>

namespace Gdiplus {

namespace {

// Reads the orientation and resolution from an EXIF block's first directory, and writes a minimal
// block that holds an orientation alone. The reader takes the byte order from the opening mark and
// checks the directory's whole extent once, so its entries need no further checks; offsets that
// lead out of an entry are checked separately. Resolution and unit may come in any order, so they
// are collected in the loop and combined after it. A malformed entry among the tags it keeps
// discards all facts gathered so far.
constexpr WORD kOrientationTag = 0x0112;
constexpr WORD kXResolutionTag = 0x011A;
constexpr WORD kYResolutionTag = 0x011B;
constexpr WORD kResolutionUnitTag = 0x0128;
constexpr WORD kShortType = 3;
constexpr WORD kRationalType = 5;
constexpr WORD kInches = 2, kCentimetres = 3;
constexpr std::size_t kEntryBytes = 12;

// U16 and U32 don't check bounds: a caller must first establish with Has, or from the block's
// size, that the bytes exist.
class BlockReader {
public:
    BlockReader(const BYTE* data, std::size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}

    // Subtracting from size_ rather than adding offset and count keeps a huge value from wrapping
    // round and passing.
    bool Has(std::uint64_t offset, std::uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
    WORD U16(std::size_t at) const {
        return static_cast<WORD>(big_ ? (data_[at] << 8) | data_[at + 1] : data_[at] | (data_[at + 1] << 8));
    }
    std::uint32_t U32(std::size_t at) const {
        std::uint32_t high = U16(at), low = U16(at + 2);
        return big_ ? (high << 16) | low : (low << 16) | high;
    }

private:
    const BYTE* data_;
    std::size_t size_;
    bool big_;
};

struct Entry {
    WORD type;
    std::uint32_t count;
    std::size_t valueAt;  // the value inside the entry, or the offset it names
};

// The rational at `at`, or 0 when it has no denominator.
double Rational(const BlockReader& block, std::size_t at) {
    std::uint32_t denominator = block.U32(at + 4);
    return denominator == 0 ? 0 : static_cast<double>(block.U32(at)) / denominator;
}

}  // namespace

ExifFacts ReadExifBlock(const BYTE* data, std::size_t size) {
    // Offsets in the block count from the byte-order mark, so the prefix has to go before any is
    // used.
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) data += 6, size -= 6;
    if (size < 8) return {};
    bool big = data[0] == 'M' && data[1] == 'M';
    if (!big && !(data[0] == 'I' && data[1] == 'I')) return {};
    BlockReader block(data, size, big);
    if (block.U16(2) != 42) return {};
    std::uint32_t directory = block.U32(4);
    if (!block.Has(directory, 2)) return {};
    WORD count = block.U16(directory);
    // The 4 covers the next-directory offset after the entries: one entry in a directory at 8
    // needs 8 + 2 + 12 + 4 = 26 bytes.
    if (!block.Has(directory + 2, std::uint64_t{count} * kEntryBytes + 4)) return {};

    ExifFacts facts;
    WORD unit = kInches;  // what the format means when no unit is given
    double x = 0, y = 0;
    for (WORD i = 0; i < count; ++i) {
        const std::size_t at = directory + 2 + i * kEntryBytes;
        const Entry entry{block.U16(at + 2), block.U32(at + 4), at + 8};
        const WORD tag = block.U16(at);
        if (tag == kOrientationTag || tag == kResolutionUnitTag) {
            if (entry.type != kShortType || entry.count != 1) return {};
            // A single SHORT sits in the first two of the four value bytes in either byte order.
            WORD value = block.U16(entry.valueAt);
            if (tag == kOrientationTag) {
                if (value < 1 || value > 8) return {};
                facts.orientation = value;
            } else {
                unit = value;
            }
        } else if (tag == kXResolutionTag || tag == kYResolutionTag) {
            // A rational takes eight bytes and cannot fit in the entry, which holds its offset
            // instead.
            std::size_t offset = block.U32(entry.valueAt);
            if (entry.type != kRationalType || entry.count != 1 || !block.Has(offset, 8)) return {};
            (tag == kXResolutionTag ? x : y) = Rational(block, offset);
        }
    }
    // A missing or zero-denominator value leaves 0 here, which drops the resolution but keeps the
    // orientation.
    if (x > 0 && y > 0 && (unit == kInches || unit == kCentimetres)) {
        facts.hasResolution = true;
        facts.xPerUnit = x;
        facts.yPerUnit = y;
        facts.centimetres = unit == kCentimetres;
    }
    return facts;
}

// Big-endian: the mark, 42, the directory at 8; one SHORT entry whose value
// fills the first half of its four bytes; no next directory.
std::vector<BYTE> OrientationOnlyExifBlock(WORD orientation) {
    const BYTE high = static_cast<BYTE>(orientation >> 8), low = static_cast<BYTE>(orientation);
    return {'M', 'M', 0, 42, 0, 0, 0, 8,
            0, 1,
            0x01, 0x12, 0, kShortType, 0, 0, 0, 1, high, low, 0, 0,
            0, 0, 0, 0};
}

}  // namespace Gdiplus
