// The walk over lossless bitstreams against libwebp itself: every file its
// encoder writes passes; a damaged copy the walk refuses is one libwebp
// refuses too; and streams written by hand pin the rules at their edges,
// each with what libwebp makes of it.
#include <webp/decode.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/gdiplus/codecs/lossless_webp_check.h"
#include "platform/gdiplus/failure_reason.h"

using namespace Gdiplus;
using namespace fixtures;
using codecs::CheckLosslessWebp;
using codecs::LosslessStreamFeatures;
using codecs::LosslessVerdict;

namespace {

constexpr std::size_t kBitstreamStart = 20;  // RIFF header, VP8L chunk header

// What the decoder gives the walk: the file from the bitstream on, with
// the padding byte of an odd chunk, which libwebp reads as well.
Bytes BitstreamOf(const Bytes& file) { return Bytes(file.begin() + kBitstreamStart, file.end()); }

LosslessVerdict Check(const Bytes& bitstream, LosslessStreamFeatures* features = nullptr) {
    return CheckLosslessWebp(bitstream.data(), bitstream.size(), features);
}

bool LibwebpDecodes(const Bytes& file) {
    int width = 0, height = 0;
    uint8_t* pixels = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
    WebPFree(pixels);
    return pixels != nullptr;
}

// Images of the kinds that bring out each part of the format: noise for
// literals, flat areas and repeats for backward references, few colours
// for colour indexing (2 and 4 bundle 8 and 4 pixels), gradients for the
// predictors and the colour transform.
Bytes MakeImage(int kind, UINT width, UINT height, std::mt19937& random) {
    Bytes rgba(std::size_t{width} * height * 4);
    std::vector<std::array<BYTE, 4>> palette(kind == 3 ? 2 : kind == 4 ? 4 : kind == 5 ? 13 : 180);
    for (auto& colour : palette)
        for (BYTE& channel : colour) channel = static_cast<BYTE>(random());
    const UINT tile = 3 + random() % 9;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            BYTE* p = &rgba[(std::size_t{y} * width + x) * 4];
            switch (kind) {
            case 0:  // noise with alpha
                for (int c = 0; c < 4; ++c) p[c] = static_cast<BYTE>(random());
                break;
            case 1:  // flat
                p[0] = 40, p[1] = 90, p[2] = 200, p[3] = 255;
                break;
            case 2:  // gradient with a little noise, opaque
                p[0] = static_cast<BYTE>(x * 3 + random() % 4);
                p[1] = static_cast<BYTE>(y * 2 + x);
                p[2] = static_cast<BYTE>(255 - y * 3 + random() % 3);
                p[3] = 255;
                break;
            case 3:
            case 4:
            case 5:
            case 6: {  // few colours, in patches
                const auto& colour = palette[((x / 4) * 7 + (y / 3) * 3 + random() % 2) % palette.size()];
                std::copy(colour.begin(), colour.end(), p);
                break;
            }
            case 7: {  // a repeated tile with the odd changed pixel
                UINT i = (y % tile) * tile + x % tile;
                p[0] = static_cast<BYTE>(i * 37), p[1] = static_cast<BYTE>(i * 11), p[2] = static_cast<BYTE>(i);
                p[3] = random() % 50 == 0 ? 0 : 255;
                break;
            }
            default:  // half noise, half flat, translucent
                for (int c = 0; c < 4; ++c) p[c] = x < width / 2 ? static_cast<BYTE>(random()) : BYTE(128);
                break;
            }
        }
    }
    return rgba;
}

struct EncodedSample {
    std::string what;
    Bytes file;
};

std::vector<EncodedSample> EncodedSamples() {
    std::mt19937 random(20261221);
    std::vector<EncodedSample> samples;
    const float qualities[] = {0, 30, 75, 100};
    for (int i = 0; i < 140; ++i) {
        int kind = i % 9;
        UINT width = 1 + random() % (i % 5 == 0 ? 400 : 120);
        UINT height = 1 + random() % (i % 7 == 0 ? 300 : 90);
        LosslessSettings settings{static_cast<int>(random() % 7), qualities[random() % 4], random() % 2 == 0};
        Bytes rgba = MakeImage(kind, width, height, random);
        std::string what = "kind " + std::to_string(kind) + ", " + std::to_string(width) + " x " +
                           std::to_string(height) + ", method " + std::to_string(settings.method) + ", quality " +
                           std::to_string(static_cast<int>(settings.quality)) + (settings.exact ? ", exact" : "");
        samples.push_back({what, WriteWebpLossless(width, height, rgba, settings)});
    }
    return samples;
}

const std::vector<EncodedSample>& Samples() {
    static const std::vector<EncodedSample> samples = EncodedSamples();
    return samples;
}

TEST(LosslessWebpCheck, PassesEveryFileLibwebpWrites) {
    LosslessStreamFeatures all;
    for (const EncodedSample& sample : Samples()) {
        ASSERT_EQ(std::string(sample.file.begin() + 12, sample.file.begin() + 16), "VP8L") << sample.what;
        LosslessStreamFeatures features;
        EXPECT_EQ(Check(BitstreamOf(sample.file), &features), LosslessVerdict::Plausible) << sample.what;
        for (int t = 0; t < 4; ++t) all.transforms[t] |= features.transforms[t];
        all.cacheBits = std::max(all.cacheBits, features.cacheBits);
        all.groups = std::max(all.groups, features.groups);
        all.copies += features.copies;
        all.cacheCodes += features.cacheCodes;
    }
    // The files between them use every part of the format.
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(all.transforms[t]) << "transform " << t;
    EXPECT_GT(all.cacheBits, 0u);
    EXPECT_GT(all.groups, 1u);
    EXPECT_GT(all.copies, 0u);
    EXPECT_GT(all.cacheCodes, 0u);
}

// Cut at every length from nothing to one byte short, in a container whose
// sizes agree with the cut: libwebp refuses exactly the cuts that take
// bits the stream still needed, and so must the walk.
TEST(LosslessWebpCheck, RefusesTheTruncationsLibwebpRefuses) {
    int cuts = 0, refusedByLibwebp = 0, missed = 0;
    for (const EncodedSample& sample : Samples()) {
        const Bytes bitstream = BitstreamOf(sample.file);
        const std::size_t step = bitstream.size() > 400 ? bitstream.size() / 200 : 1;
        for (std::size_t kept = 0; kept < bitstream.size(); kept += step) {
            Bytes cut = WebpAroundBitstream(Bytes(bitstream.begin(), bitstream.begin() + static_cast<std::ptrdiff_t>(kept)));
            bool refused = Check(BitstreamOf(cut)) != LosslessVerdict::Plausible;
            bool libwebp = LibwebpDecodes(cut);
            ++cuts;
            if (refused) {
                ASSERT_FALSE(libwebp) << sample.what << ", cut to " << kept << " of " << bitstream.size() << " bytes";
            }
            if (!libwebp) ++refusedByLibwebp, missed += !refused;
        }
    }
    EXPECT_GT(cuts, 5000);
    EXPECT_EQ(missed, 0) << missed << " of " << refusedByLibwebp << " missed";
}

// Flipped bits and bytes anywhere in the bitstream: whatever the walk
// refuses libwebp refuses. Much damage leaves a stream libwebp takes (a
// changed colour); of the rest the walk lets a little through where it
// follows libwebp's leniency, so the bulk of libwebp's refusals must be
// found, not all.
TEST(LosslessWebpCheck, RefusesOnlyDamageLibwebpRefuses) {
    std::mt19937 random(7);
    int damaged = 0, refusedByLibwebp = 0, caught = 0;
    for (const EncodedSample& sample : Samples()) {
        const Bytes bitstream = BitstreamOf(sample.file);
        for (int copy = 0; copy < 40; ++copy) {
            Bytes changed = bitstream;
            std::size_t at = 5 + random() % (changed.size() - 5);  // past the header libwebp reads first
            if (copy % 2) changed[at] ^= static_cast<BYTE>(1u << (random() % 8));
            else changed[at] = static_cast<BYTE>(random());
            Bytes file = WebpAroundBitstream(changed);
            bool refused = Check(BitstreamOf(file)) != LosslessVerdict::Plausible;
            bool libwebp = LibwebpDecodes(file);
            ++damaged;
            if (refused) {
                ASSERT_FALSE(libwebp) << sample.what << ", byte " << at;
            }
            if (!libwebp) ++refusedByLibwebp, caught += refused;
        }
    }
    EXPECT_GT(refusedByLibwebp, damaged / 10);
    EXPECT_GE(caught, refusedByLibwebp * 95 / 100) << caught << " of " << refusedByLibwebp << " caught";
}

// --- streams written by hand ---

// Header, no transform, no colour cache and, unless told, one group for
// the whole image.
Vp8lWriter Start(UINT width, UINT height, bool entropyImage = false) {
    Vp8lWriter w;
    w.Header(width, height).Bits(0, 1).Bits(0, 1).Bits(entropyImage, 1);
    return w;
}

// Green that codes literal 0 (word 0) or a copy of lengthPrefix (word 1).
std::vector<int> LiteralOrCopy(UINT lengthPrefix) {
    std::vector<int> lengths(280);
    lengths[0] = lengths[256 + lengthPrefix] = 1;
    return lengths;
}

// `literals` pixels of literal 0, then one copy: a length prefix of 0..4
// (lengths 1..6, prefix 4 with one extra bit) from distance code 1, the
// pixel above; then `after` more literals.
Bytes OneCopy(UINT width, UINT height, UINT literals, UINT lengthPrefix, UINT lengthExtra, UINT after) {
    Vp8lWriter w = Start(width, height);
    w.Code(LiteralOrCopy(lengthPrefix)).Code(0).Code(0).Code(255).Code(0);
    for (UINT i = 0; i < literals; ++i) w.Bits(0, 1);
    w.Bits(1, 1).Bits(lengthExtra, lengthPrefix == 4 ? 1 : 0);
    for (UINT i = 0; i < after; ++i) w.Bits(0, 1);
    return w.Finish();
}

// An 8 x 8 image in blocks of 4 x 4 whose last block alone has a group of
// its own: literal 0 or a copy of four pixels at distance code 1 + offset
// (prefix 14: codes 129..192 with six extra bits; the others keep to the
// pixel above). The blocks before it cost no bits.
Bytes LastBlockCopies(UINT distanceCode) {
    Vp8lWriter w = Start(8, 8, true);
    w.Bits(0, 3);                                          // blocks of 4 x 4: an entropy image of 2 x 2
    w.Bits(0, 1).Code(0, 1).Code(0).Code(0).Code(0).Code(0);  // its pixels: green 0 or 1 in a bit each
    w.Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(1, 1);
    w.Code(0).Code(0).Code(0).Code(255).Code(0);             // group 0: literal 0 in no bits
    w.Code(LiteralOrCopy(3)).Code(0).Code(0).Code(255);      // group 1
    if (distanceCode == 1) w.Code(0);
    else w.Code(14);
    for (int row = 0; row < 4; ++row) {
        w.Bits(1, 1);
        if (distanceCode != 1) w.Bits(distanceCode - 129, 6);
    }
    return w.Finish();
}

// A normal code for 256 symbols where every length is code 16 (before
// any length was read, a repeat of 8): 42 repeats of six and one of four.
Vp8lWriter& EightBitsByRepeats(Vp8lWriter& w) {
    std::array<int, 19> lengthCode{};
    lengthCode[16] = 1;
    lengthCode[0] = 1;
    std::vector<Vp8lWriter::Token> tokens(42, {16, 3});
    tokens.push_back({16, 1});
    return w.Code(lengthCode, tokens);
}

TEST(LosslessWebpCheck, HandWrittenStreamsAtTheEdgesOfTheRules) {
    struct Case {
        const char* what;
        Bytes bitstream;
        LosslessVerdict verdict;
    };
    std::vector<Case> cases = {
        {"a copy from the first pixel that ends on the last", OneCopy(4, 2, 4, 3, 0, 0), LosslessVerdict::Plausible},
        {"a copy from before the first pixel", OneCopy(4, 2, 3, 3, 0, 1), LosslessVerdict::Corrupt},
        {"a copy one pixel past the last", OneCopy(4, 2, 4, 4, 0, 0), LosslessVerdict::Corrupt},
        {"a copy two pixels short, then two literals", OneCopy(4, 3, 4, 4, 1, 2), LosslessVerdict::Plausible},
        {"blocks passed for nothing, then copies from the pixel above", LastBlockCopies(1),
         LosslessVerdict::Plausible},
        {"blocks passed for nothing, then a copy from before the first pixel", LastBlockCopies(160),
         LosslessVerdict::Corrupt},
        {"blocks passed for nothing, then a copy from the first pixel", LastBlockCopies(156),
         LosslessVerdict::Plausible},
        {"a colour cache of 2^12", [] { Vp8lWriter w; return w.Header(4, 4).Bits(0, 1).Bits(1, 1).Bits(12, 4).Finish(); }(),
         LosslessVerdict::Corrupt},
        {"a colour cache flag with no size", [] { Vp8lWriter w; return w.Header(4, 4).Bits(0, 1).Bits(1, 1).Bits(0, 4).Finish(); }(),
         LosslessVerdict::Corrupt},
        {"subtract green twice",
         [] { Vp8lWriter w; return w.Header(4, 4).Bits(1, 1).Bits(2, 2).Bits(1, 1).Bits(2, 2).Bits(0, 32).Finish(); }(),
         LosslessVerdict::Corrupt},
        {"an incomplete code",
         [] {
             std::vector<int> green = LiteralOrCopy(3);
             green[256 + 3] = 2;
             return Start(4, 4).Code(green).Finish();
         }(),
         LosslessVerdict::Corrupt},
        {"an oversubscribed code",
         [] {
             std::vector<int> green = LiteralOrCopy(3);
             green[1] = 1;
             return Start(4, 4).Code(green).Finish();
         }(),
         LosslessVerdict::Corrupt},
        {"max_symbol past the alphabet",
         [] {
             std::array<int, 19> lengthCode{};
             lengthCode[0] = lengthCode[8] = 1;
             return Start(4, 4).Code(0).Code(lengthCode, {{8}}, 4, 257).Finish();
         }(),
         LosslessVerdict::Corrupt},
        {"zeros repeated past the alphabet",
         [] {
             std::array<int, 19> lengthCode{};
             lengthCode[1] = lengthCode[18] = 1;
             return Start(4, 4).Code(0).Code(0).Code(0).Code(0).Code(lengthCode, {{1}, {1}, {18, 28}}).Finish();
         }(),
         LosslessVerdict::Corrupt},
        {"a code of no symbol",
         [] {
             std::array<int, 19> lengthCode{};
             lengthCode[1] = lengthCode[18] = 1;
             Vp8lWriter w = Start(4, 1);
             w.Code(0).Code(0).Code(0).Code(0).Code(lengthCode, {{18, 29}});
             return w.Bits(0, 32).Finish();
         }(),
         LosslessVerdict::Corrupt},
        {"repeats of 8 before any length",
         [] {
             Vp8lWriter w = Start(2, 1);
             EightBitsByRepeats(w.Code(0)).Code(0).Code(255).Code(0);
             return w.Word(200, 8).Word(3, 8).Bits(0, 32).Finish();
         }(),
         LosslessVerdict::Plausible},
        {"a simple distance code naming a symbol past its 40",
         [] { return Start(4, 1).Code(0).Code(0).Code(0).Code(255).Code(5, 200).Bits(0, 32).Finish(); }(),
         LosslessVerdict::Plausible},
        {"a simple code naming one symbol twice",
         [] { return Start(4, 1).Code(7, 7).Code(0).Code(0).Code(255).Code(0).Bits(0, 32).Finish(); }(),
         LosslessVerdict::Plausible},
        {"copies that cost no bits from the first pixel on",
         [] {
             std::vector<int> green(280);
             green[256 + 3] = 1;
             return Start(16, 16).Code(green).Code(0).Code(0).Code(0).Code(0).Bits(0, 32).Finish();
         }(),
         LosslessVerdict::Corrupt},
    };
    for (const Case& c : cases) {
        Bytes file = WebpAroundBitstream(c.bitstream);
        EXPECT_EQ(Check(BitstreamOf(file)), c.verdict) << c.what;
        EXPECT_EQ(LibwebpDecodes(file), c.verdict == LosslessVerdict::Plausible) << c.what;
    }
}

// Cut one byte and then one more from a stream that ends on a byte: the
// walk says the data ran out, not that it is corrupt.
TEST(LosslessWebpCheck, DataThatEndsEarlyIsTruncated) {
    Vp8lWriter w = Start(8, 8);
    w.Code(0, 1).Code(0).Code(0).Code(255).Code(0);
    for (int i = 0; i < 64; ++i) w.Bits(i % 3 == 0, 1);
    Bytes whole = w.Finish();
    ASSERT_EQ(Check(BitstreamOf(WebpAroundBitstream(whole))), LosslessVerdict::Plausible);
    for (std::size_t cut : {std::size_t{2}, std::size_t{3}}) {
        Bytes file = WebpAroundBitstream(Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(Check(BitstreamOf(file)), LosslessVerdict::Truncated) << cut;
        EXPECT_FALSE(LibwebpDecodes(file)) << cut;
    }
}

}  // namespace
