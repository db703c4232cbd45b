// Scratch memory kept from run to run: the same result as a run on memory of
// its own, whatever ran before, and nothing kept that the last run did not
// use; a table of opaque colours forgets what it learnt.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/opaque_color_table.h"
#include "quantizer/quantize_rows.h"
#include "quantizer/quantizer_scratch.h"
#include "test_pixels.h"

namespace {

using pigmo::quantizer::OpaqueColorTable;
using pigmo::quantizer::QuantizedImage;
using pigmo::quantizer::QuantizerScratch;
using pigmo::quantizer::QuantizerSettings;
using pigmo::quantizer::QuantizeRows;

struct Frame {
    std::string name;
    int width, height;
    std::vector<std::uint32_t> argb;
};

// Opaque pictures past a megapixel go through the buckets and the table of
// opaque colours; a small one through neither.
std::vector<Frame> Frames() {
    std::mt19937 rng(29);
    auto smooth = [&rng](int width, int height, int alpha, int shift) {
        std::vector<std::uint32_t> argb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                argb.push_back(Argb(alpha, (x / 5 + shift) % 256, (y / 4 + 3 * shift) % 256,
                                    (x + y) / 9 % 256 ^ static_cast<int>(rng() % 4)));
        return argb;
    };
    return {{"opaque 1200x1000", 1200, 1000, smooth(1200, 1000, 255, 0)},
            {"small 40x30", 40, 30, smooth(40, 30, 255, 7)},
            {"opaque 1100x1000, other colours", 1100, 1000, smooth(1100, 1000, 255, 90)},
            {"translucent 700x500", 700, 500, smooth(700, 500, 180, 40)},
            {"opaque 1200x1000", 1200, 1000, smooth(1200, 1000, 255, 0)}};
}

TEST(QuantizerScratch, KeptMemoryGivesTheResultOfMemoryOfItsOwn) {
    const std::vector<Frame> frames = Frames();
    for (unsigned threads : {1u, 2u, 3u, 7u}) {
        QuantizerScratch scratch;
        for (const Frame& frame : frames) {
            SCOPED_TRACE(frame.name + ", threads " + std::to_string(threads));
            QuantizerSettings settings;
            settings.threads = threads;
            const IndexedPixels alone = QuantizeArgb(frame.argb, frame.width, frame.height, 1, threads);
            settings.scratch = &scratch;
            QuantizedImage kept = QuantizeRows(RowsOf(frame.argb, frame.width, frame.height), settings).image.value();
            EXPECT_EQ(kept.palette, alone.palette);
            EXPECT_TRUE(std::equal(kept.indices.begin(), kept.indices.end(), alone.bytes.begin(), alone.bytes.end()));
            // As the library's result does: the indices are given back for
            // the next run.
            scratch.KeepIndices(std::move(kept.indices));
        }
    }
}

TEST(QuantizerScratch, ASmallRunAfterALargeOneKeepsOnlyWhatItUsed) {
    const std::vector<Frame> frames = Frames();
    QuantizerScratch scratch;
    QuantizerSettings settings;
    settings.threads = 3;
    settings.scratch = &scratch;
    const Frame& large = frames[0];
    const Frame& small = frames[1];
    QuantizedImage image = QuantizeRows(RowsOf(large.argb, large.width, large.height), settings).image.value();
    scratch.KeepIndices(std::move(image.indices));
    // The table of opaque colours, the buckets of a megapixel, its indices.
    EXPECT_GE(scratch.HeldBytes(), OpaqueColorTable::kBytes + 5 * std::size_t(large.width) * large.height);
    image = QuantizeRows(RowsOf(small.argb, small.width, small.height), settings).image.value();
    scratch.KeepIndices(std::move(image.indices));
    EXPECT_LE(scratch.HeldBytes(), 2 * std::size_t(small.width) * small.height);
}

TEST(OpaqueColorTable, ForgettingLeavesEveryColourUnknown) {
    OpaqueColorTable table(1);
    const OpaqueColorTable::View colors = table.Lookup();
    const std::uint32_t learnt[] = {0xFF000000u, 0xFF102030u, 0xFF102031u, 0xFFFFFFFFu, 0xFF808080u};
    for (std::uint32_t color : learnt) colors.Store(color, 7);
    colors.SetByte(OpaqueColorTable::SlotOf(1, 2, 3), 9);
    table.Forget();
    for (std::uint32_t color : learnt) EXPECT_EQ(colors.Find(color), -1) << std::hex << color;
    EXPECT_EQ(colors.Byte(OpaqueColorTable::SlotOf(1, 2, 3)), 0);
    colors.Store(0xFF102030u, 3);
    EXPECT_EQ(colors.Find(0xFF102030u), 3);
}

}  // namespace
