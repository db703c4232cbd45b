// A walk over a lossless WebP bitstream that checks it before decoding.
#include "platform/gdiplus/codecs/lossless_webp_check.h"

#include <algorithm>
#include <vector>

#include "platform/gdiplus/codecs/lossless_backward_reference.h"
#include "platform/gdiplus/codecs/lossless_bit_reader.h"
#include "platform/gdiplus/codecs/lossless_prefix_code.h"
#include "platform/gdiplus/codecs/lossless_prefix_group.h"

namespace Gdiplus::codecs {

namespace {

using namespace lossless;

constexpr std::uint32_t kSignature = 0x2f;
constexpr unsigned kMaxCacheBits = 11;
constexpr std::uint32_t kCacheMultiplier = 0x1e35a7bd;
constexpr unsigned kCacheSymbolsStart = 256 + kLengthSymbols;
// Blocks as wide and as high as any image (16384 pixels): one group for it all.
constexpr unsigned kWholeImageBits = 14;
// A group index takes 16 bits; the top bit of a block's entry marks a block
// whose group passes its pixels in no bits.
constexpr std::uint32_t kFixedPixelBlock = 0x80000000u;

enum class TransformType { Predictor, Color, SubtractGreen, ColorIndexing };

// The image the pixels belong to: the image itself, with an entropy image
// of its own; the data of a transform, which is read and let go; or an
// entropy image, whose pixels choose the groups and so are kept.
enum class Role { Main, Transform, Entropy };

std::uint32_t DivRoundUp(std::uint32_t value, unsigned bits) { return (value + (1u << bits) - 1) >> bits; }

// The prefix-code group of each block of an image, in scan-line order.
struct BlockGroups {
    unsigned bits = kWholeImageBits;
    std::uint32_t perRow = 1;
    std::vector<std::uint32_t> blocks{0};
    // For each row of blocks: whether all of them are marked kFixedPixelBlock.
    std::vector<std::uint8_t> fixedRows;
};

// Marks the blocks whose group codes each pixel in no bits, and the rows
// of blocks made of those alone.
void MarkFixedBlocks(const std::vector<PrefixGroup>& groups, BlockGroups& map) {
    const std::size_t rows = map.blocks.size() / map.perRow;
    map.fixedRows.assign(rows, 1);
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::uint32_t column = 0; column < map.perRow; ++column) {
            std::uint32_t& block = map.blocks[row * map.perRow + column];
            if (groups[block].fixed == FixedSymbol::Pixel)
                block |= kFixedPixelBlock;
            else
                map.fixedRows[row] = 0;
        }
    }
}

class StreamCheck {
public:
    StreamCheck(const BYTE* data, std::size_t size, LosslessStreamFeatures& features)
        : bits_(data, size), features_(features) {}

    LosslessVerdict Run();

private:
    LosslessVerdict ReadTransforms(std::uint32_t& width, std::uint32_t height);
    LosslessVerdict ReadImage(std::uint32_t width, std::uint32_t height, Role role,
                              std::vector<std::uint32_t>* pixels);
    LosslessVerdict ReadEntropyImage(std::uint32_t width, std::uint32_t height, BlockGroups& map,
                                     std::uint32_t& groupCount);
    LosslessVerdict Walk(const std::vector<PrefixGroup>& groups, const BlockGroups& map, std::uint32_t width,
                         std::uint32_t height);
    LosslessVerdict Decode(const PrefixGroup& group, unsigned cacheBits, std::uint32_t width, std::uint32_t height,
                           std::vector<std::uint32_t>& pixels);

    // After a step that found something wrong: running out of data explains
    // whatever followed.
    LosslessVerdict Refused() const { return bits_.Overran() ? LosslessVerdict::Truncated : LosslessVerdict::Corrupt; }
    LosslessVerdict Ended() const { return bits_.Overran() ? LosslessVerdict::Truncated : LosslessVerdict::Plausible; }

    BitReader bits_;
    PrefixCodeStore store_;
    LosslessStreamFeatures& features_;
    std::uint64_t copies_ = 0;
    std::uint64_t cacheCodes_ = 0;
};

LosslessVerdict StreamCheck::Run() {
    if (bits_.Read(8) != kSignature) return LosslessVerdict::Corrupt;
    std::uint32_t width = bits_.Read(14) + 1;
    std::uint32_t height = bits_.Read(14) + 1;
    bits_.Skip(1);  // alpha_is_used, a hint only
    if (bits_.Read(3) != 0) return Refused();  // the version
    LosslessVerdict verdict = ReadTransforms(width, height);
    if (verdict != LosslessVerdict::Plausible) return verdict;
    return ReadImage(width, height, Role::Main, nullptr);
}

// Each transform at most once. Colour indexing of up to 16 colours bundles
// 2, 4 or 8 pixels into one, which narrows the image every later step sees.
LosslessVerdict StreamCheck::ReadTransforms(std::uint32_t& width, std::uint32_t height) {
    while (bits_.Read(1)) {
        auto type = static_cast<TransformType>(bits_.Read(2));
        bool& seen = features_.transforms[static_cast<int>(type)];
        if (seen) return Refused();
        seen = true;
        LosslessVerdict verdict = LosslessVerdict::Plausible;
        switch (type) {
        case TransformType::Predictor:
        case TransformType::Color: {
            unsigned bits = bits_.Read(3) + 2;
            verdict = ReadImage(DivRoundUp(width, bits), DivRoundUp(height, bits), Role::Transform, nullptr);
            break;
        }
        case TransformType::SubtractGreen: break;
        case TransformType::ColorIndexing: {
            std::uint32_t colours = bits_.Read(8) + 1;
            verdict = ReadImage(colours, 1, Role::Transform, nullptr);
            unsigned bundleBits = colours <= 2 ? 3 : colours <= 4 ? 2 : colours <= 16 ? 1 : 0;
            width = DivRoundUp(width, bundleBits);
            break;
        }
        }
        if (verdict != LosslessVerdict::Plausible) return verdict;
    }
    return Ended();
}

// The colour cache, the entropy image (the image itself only), the groups
// of prefix codes, then the pixels.
LosslessVerdict StreamCheck::ReadImage(std::uint32_t width, std::uint32_t height, Role role,
                                       std::vector<std::uint32_t>* pixels) {
    unsigned cacheBits = 0;
    if (bits_.Read(1)) {
        cacheBits = bits_.Read(4);
        if (cacheBits < 1 || cacheBits > kMaxCacheBits) return Refused();
    }
    BlockGroups map;
    std::uint32_t groupCount = 1;
    if (role == Role::Main && bits_.Read(1)) {
        LosslessVerdict verdict = ReadEntropyImage(width, height, map, groupCount);
        if (verdict != LosslessVerdict::Plausible) return verdict;
    }
    std::vector<PrefixGroup> groups(groupCount);
    for (PrefixGroup& group : groups)
        if (!ReadPrefixGroup(bits_, store_, cacheBits, group) || bits_.Overran()) return Refused();
    if (role == Role::Entropy) return Decode(groups[0], cacheBits, width, height, *pixels);

    MarkFixedBlocks(groups, map);
    copies_ = cacheCodes_ = 0;
    LosslessVerdict verdict = Walk(groups, map, width, height);
    if (role == Role::Main) {
        features_.cacheBits = cacheBits;
        features_.groups = groupCount;
        features_.copies = copies_;
        features_.cacheCodes = cacheCodes_;
    }
    return verdict;
}

// A group index is the red and green bytes of an entropy image's pixel;
// there are as many groups as the largest index says.
LosslessVerdict StreamCheck::ReadEntropyImage(std::uint32_t width, std::uint32_t height, BlockGroups& map,
                                              std::uint32_t& groupCount) {
    map.bits = bits_.Read(3) + 2;
    map.perRow = DivRoundUp(width, map.bits);
    LosslessVerdict verdict = ReadImage(map.perRow, DivRoundUp(height, map.bits), Role::Entropy, &map.blocks);
    if (verdict != LosslessVerdict::Plausible) return verdict;
    for (std::uint32_t& block : map.blocks) {
        block = (block >> 8) & 0xffff;
        groupCount = std::max(groupCount, block + 1);
    }
    return LosslessVerdict::Plausible;
}

// Counts the pixels the symbols cover without keeping any. A backward
// reference must copy from pixels already there and stop at the last one.
// Runs of blocks whose pixels cost no bits are passed in one step, whole
// rows of blocks at once where every block is such.
LosslessVerdict StreamCheck::Walk(const std::vector<PrefixGroup>& groups, const BlockGroups& map,
                                  std::uint32_t width, std::uint32_t height) {
    // A reader of its own, which the compiler can keep in registers.
    BitReader bits = bits_;
    auto done = [&](LosslessVerdict verdict) {
        bits_ = bits;
        return verdict;
    };
    const std::uint64_t total = std::uint64_t{width} * height;
    std::uint32_t x = 0, y = 0;
    while (y < height) {
        // Reads past the end give zeros, so checking once a block is enough.
        if (bits.Overran()) return done(LosslessVerdict::Truncated);
        const std::uint32_t blockRow = y >> map.bits;
        if (x == 0 && map.fixedRows[blockRow]) {
            y = std::min(height, (blockRow + 1) << map.bits);
            continue;
        }
        const std::uint32_t* row = map.blocks.data() + std::size_t{blockRow} * map.perRow;
        std::uint32_t column = x >> map.bits;
        if (row[column] & kFixedPixelBlock) {
            do ++column;
            while (column < map.perRow && (row[column] & kFixedPixelBlock));
            x = std::min(width, column << map.bits);
        } else {
            const PrefixGroup& group = groups[row[column]];
            const std::uint32_t blockEnd = std::min(width, (column + 1) << map.bits);
            std::uint64_t at = std::uint64_t{y} * width + x;
            if (group.fixed == FixedSymbol::Copy) {
                // The same copy again and again up to the end of the block.
                std::uint64_t covered =
                    std::uint64_t{(blockEnd - x + group.copyLength - 1) / group.copyLength} * group.copyLength;
                if (ScanLineDistance(group.copyDistanceCode, width) > at || covered > total - at)
                    return done(LosslessVerdict::Corrupt);
                at += covered;
                x = static_cast<std::uint32_t>(at % width);
                y = static_cast<std::uint32_t>(at / width);
                continue;
            }
            // The symbols of this block in this row, up to a copy, which
            // may leave it.
            while (x < blockEnd) {
                unsigned symbol = store_.ReadSymbol(group.green, bits);
                if (symbol < 256) {
                    store_.ReadSymbol(group.red, bits);
                    store_.ReadSymbol(group.blue, bits);
                    store_.ReadSymbol(group.alpha, bits);
                    ++x;
                    continue;
                }
                if (symbol >= kCacheSymbolsStart) {  // an index the alphabet has room for only with a cache
                    ++cacheCodes_;
                    ++x;
                    continue;
                }
                std::uint32_t length = PrefixValue(symbol - 256, bits);
                std::uint32_t code = PrefixValue(store_.ReadSymbol(group.distance, bits), bits);
                if (bits.Overran()) return done(LosslessVerdict::Truncated);
                at = std::uint64_t{y} * width + x;
                if (ScanLineDistance(code, width) > at || length > total - at) return done(LosslessVerdict::Corrupt);
                ++copies_;
                at += length;
                x = static_cast<std::uint32_t>(at % width);
                y = static_cast<std::uint32_t>(at / width);
                break;
            }
        }
        if (x == width) {
            x = 0;
            ++y;
        }
    }
    return done(bits.Overran() ? LosslessVerdict::Truncated : LosslessVerdict::Plausible);
}

// Decodes an entropy image in full, colour cache and all: its pixels are
// the group indexes. Once its one group proves to code each pixel in no
// bits, the rest is that pixel again (a cache index keeps naming the same
// entry, which its own colour never displaces).
LosslessVerdict StreamCheck::Decode(const PrefixGroup& group, unsigned cacheBits, std::uint32_t width,
                                    std::uint32_t height, std::vector<std::uint32_t>& pixels) {
    const std::uint64_t total = std::uint64_t{width} * height;
    pixels.assign(total, 0);
    std::vector<std::uint32_t> cache(cacheBits > 0 ? std::size_t{1} << cacheBits : 0);
    std::uint64_t at = 0, cached = 0;
    while (at < total) {
        if (bits_.Overran()) return LosslessVerdict::Truncated;
        unsigned symbol = store_.ReadSymbol(group.green, bits_);
        if (symbol < 256) {
            std::uint32_t red = store_.ReadSymbol(group.red, bits_);
            std::uint32_t blue = store_.ReadSymbol(group.blue, bits_);
            std::uint32_t alpha = store_.ReadSymbol(group.alpha, bits_);
            pixels[at++] = (alpha << 24) | (red << 16) | (symbol << 8) | blue;
        } else if (symbol < kCacheSymbolsStart) {
            std::uint32_t length = PrefixValue(symbol - 256, bits_);
            std::uint32_t code = PrefixValue(store_.ReadSymbol(group.distance, bits_), bits_);
            if (bits_.Overran()) return LosslessVerdict::Truncated;
            std::uint32_t distance = ScanLineDistance(code, width);
            if (distance > at || length > total - at) return LosslessVerdict::Corrupt;
            for (std::uint32_t i = 0; i < length; ++i, ++at) pixels[at] = pixels[at - distance];
        } else {
            for (; cached < at; ++cached)
                cache[(kCacheMultiplier * pixels[cached]) >> (32 - cacheBits)] = pixels[cached];
            pixels[at] = cache[symbol - kCacheSymbolsStart];
            ++at;
        }
        if (group.fixed == FixedSymbol::Pixel) {
            std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(at), pixels.end(), pixels[at - 1]);
            at = total;
        }
    }
    return Ended();
}

}  // namespace

LosslessVerdict CheckLosslessWebp(const BYTE* bitstream, std::size_t size, LosslessStreamFeatures* features) {
    LosslessStreamFeatures seen;
    LosslessVerdict verdict = StreamCheck(bitstream, size, seen).Run();
    if (features) *features = seen;
    return verdict;
}

}  // namespace Gdiplus::codecs
