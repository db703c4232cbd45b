// The library's palette and indices against the plain reference quantizer,
// bit for bit, for every layout, padded and unaligned strides, and one,
// two and all threads; and a few results worked out by hand.
#include <utility>

#include <gtest/gtest.h>

#include "library_fixtures.h"
#include "tests/quantizer/reference_quantizer.h"

namespace {

using namespace fixtures;

// One test a picture, so that they run side by side.
class LibrarySameBits : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LibrarySameBits, EveryLayoutStrideAndThreadCountGivesTheReferenceResult) {
    const Picture picture = ComparisonPictures()[GetParam()];
    for (int threshold : {1, 10}) {
        const reference::RefResult expected =
            reference::Quantize(picture.argb, picture.width, picture.height, threshold);
        const std::size_t tight = 4 * static_cast<std::size_t>(picture.width);
        for (int layout : {PIGMO_LAYOUT_RGBA, PIGMO_LAYOUT_BGRA})
            for (std::size_t stride : {tight, tight + 3, tight + 64})
                for (int threads : {1, 2, 0}) {
                    const Settings settings = MakeSettings(threshold, threads);
                    const Quantized got = QuantizeThroughLibrary(picture, settings.get(), layout, stride);
                    SCOPED_TRACE(picture.name + ", threshold " + std::to_string(threshold) + ", layout " +
                                 std::to_string(layout) + ", stride " + std::to_string(stride) + ", threads " +
                                 std::to_string(threads));
                    EXPECT_EQ(got.palette, expected.palette);
                    EXPECT_EQ(got.indices, expected.bytes);
                }
    }
}

// RGB rows are the same pixels as RGBA with alpha 255: the reference's
// result for the opaque picture.
TEST_P(LibrarySameBits, RgbRowsGiveTheReferenceResultOfTheOpaquePicture) {
    const Picture picture = Opaque(ComparisonPictures()[GetParam()]);
    const reference::RefResult expected = reference::Quantize(picture.argb, picture.width, picture.height, 1);
    const std::size_t tight = 3 * static_cast<std::size_t>(picture.width);
    for (std::size_t stride : {tight, tight + 1, tight + 64})
        for (int threads : {1, 2, 0}) {
            const Settings settings = MakeSettings(1, threads);
            const Quantized got = QuantizeThroughLibrary(picture, settings.get(), PIGMO_LAYOUT_RGB, stride);
            SCOPED_TRACE(picture.name + ", stride " + std::to_string(stride) + ", threads " + std::to_string(threads));
            EXPECT_EQ(got.palette, expected.palette);
            EXPECT_EQ(got.indices, expected.bytes);
        }
}

INSTANTIATE_TEST_SUITE_P(Pictures, LibrarySameBits, ::testing::Range(std::size_t{0}, ComparisonPictures().size()));

// The stages beyond the default read RGB rows as they read opaque RGBA:
// refinement, a smaller palette and dithering, alone and together.
TEST(LibraryRgbRows, SettingsBeyondTheDefaultGiveTheBitsOfOpaqueRgba) {
    struct Case {
        const char* what;
        int refine, colors, dither;
    };
    const Case cases[] = {{"refined", 8, 256, 0}, {"16 colours", 0, 16, 0}, {"dithered", 0, 256, 50},
                          {"all three", 4, 32, 100}};
    const Picture picture = Opaque(PhotoLikePicture(301, 203));
    for (const Case& c : cases)
        for (int threads : {1, 3}) {
            const Settings settings = MakeSettings(1, threads);
            ASSERT_EQ(pigmo_set_refine(settings.get(), c.refine), PIGMO_OK);
            ASSERT_EQ(pigmo_set_max_colors(settings.get(), c.colors), PIGMO_OK);
            ASSERT_EQ(pigmo_set_dither(settings.get(), c.dither), PIGMO_OK);
            const Quantized expected = QuantizeThroughLibrary(picture, settings.get(), PIGMO_LAYOUT_RGBA, 4 * 301);
            const Quantized got = QuantizeThroughLibrary(picture, settings.get(), PIGMO_LAYOUT_RGB, 3 * 301);
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            EXPECT_EQ(got.palette, expected.palette);
            EXPECT_EQ(got.indices, expected.indices);
        }
}

// Sizes that take each way through the stages: the list of occupied cells,
// the opaque plane counted at once, the full table counted on many threads
// and mapped through the table of opaque colours; each, from RGB rows, the
// bits of the same pixels as opaque RGBA, for any thread count.
TEST(LibraryRgbRows, EveryPathGivesTheBitsOfOpaqueRgba) {
    for (const auto& [width, height] : {std::pair{300, 200}, std::pair{700, 500}, std::pair{2100, 2050}}) {
        const Picture picture = Opaque(PhotoLikePicture(width, height));
        const Settings one = MakeSettings(1, 1);
        const Quantized expected =
            QuantizeThroughLibrary(picture, one.get(), PIGMO_LAYOUT_RGBA, 4 * static_cast<std::size_t>(width));
        for (int threads : {1, 2, 3, 0}) {
            const Settings settings = MakeSettings(1, threads);
            const Quantized got =
                QuantizeThroughLibrary(picture, settings.get(), PIGMO_LAYOUT_RGB, 3 * static_cast<std::size_t>(width) + 5);
            SCOPED_TRACE(picture.name + ", threads " + std::to_string(threads));
            EXPECT_EQ(got.palette, expected.palette);
            EXPECT_EQ(got.indices, expected.indices);
        }
    }
}

TEST(LibraryHandWorked, ResultsWorkedOutByHand) {
    struct Case {
        const char* what;
        int width, height, threshold;
        Pixels argb;
        Pixels palette;
        std::vector<std::uint8_t> indices;
    };
    const Case cases[] = {
        {"one colour", 3, 1, 1, Pixels(3, 0xFF336699u), {0xFF336699u, 0}, {0, 0, 0}},
        // Alpha 1 is at the console threshold: transparent, the last entry.
        {"alpha at the threshold", 2, 1, 1, {0x01FFFFFFu, 0xFF112233u}, {0xFF112233u, 0}, {1, 0}},
        // The dialog's threshold takes alpha 10 out too.
        {"alpha ten at threshold ten", 2, 1, 10, {0x0AFFFFFFu, 0xFF112233u}, {0xFF112233u, 0}, {1, 0}},
        {"nothing but transparency", 2, 2, 1, Pixels(4, 0x00FFFFFFu), {0, 0}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const Settings settings = MakeSettings(c.threshold, 1);
        const Quantized got =
            QuantizeThroughLibrary({c.what, c.width, c.height, c.argb}, settings.get(), PIGMO_LAYOUT_RGBA, 4 * c.width);
        EXPECT_EQ(got.palette, c.palette) << c.what;
        EXPECT_EQ(got.indices, c.indices) << c.what;
    }
}

}  // namespace
