// Bad arguments and limits: each gives its status and a reason in the
// handle it concerns, never a crash, and leaves the handle usable.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "library_fixtures.h"

namespace {

using namespace fixtures;

TEST(LibraryArguments, SettersRefuseValuesOutOfRangeAndKeepTheOldOne) {
    struct Case {
        const char* what;
        // A std::function lets setters with different argument types share one table; the lambdas
        // capture nothing and get the handle from the loop.
        std::function<int(pigmo_settings*)> set;
        int status;
        const char* reason;
    };
    // Refused values lie just outside a range, such as 256 for a threshold that ends at 255, and
    // the accepted ones sit on an edge. An accepted value expects an empty reason. The pixel limit
    // ends at 2^30 - 1 = 1073741823, so 2^30 is the first value too large.
    const Case cases[] = {
        {"threshold -1", [](pigmo_settings* s) { return pigmo_set_alpha_threshold(s, -1); }, PIGMO_EINVAL,
         "alpha threshold -1 is not 0 to 255"},
        {"threshold 256", [](pigmo_settings* s) { return pigmo_set_alpha_threshold(s, 256); }, PIGMO_EINVAL,
         "alpha threshold 256 is not 0 to 255"},
        {"threshold 255", [](pigmo_settings* s) { return pigmo_set_alpha_threshold(s, 255); }, PIGMO_OK, ""},
        {"threads -1", [](pigmo_settings* s) { return pigmo_set_threads(s, -1); }, PIGMO_EINVAL,
         "thread count -1 is not 0 to 1024"},
        {"threads 1025", [](pigmo_settings* s) { return pigmo_set_threads(s, 1025); }, PIGMO_EINVAL,
         "thread count 1025 is not 0 to 1024"},
        {"pixels 0", [](pigmo_settings* s) { return pigmo_set_max_pixels(s, 0); }, PIGMO_EINVAL,
         "pixel limit 0 is not 1 to 1073741823"},
        {"pixels 2^30", [](pigmo_settings* s) { return pigmo_set_max_pixels(s, 1ull << 30); }, PIGMO_EINVAL,
         "pixel limit 1073741824 is not 1 to 1073741823"},
        {"side 0", [](pigmo_settings* s) { return pigmo_set_max_side(s, 0); }, PIGMO_EINVAL,
         "side limit 0 is not 1 to 65535"},
        {"side 65536", [](pigmo_settings* s) { return pigmo_set_max_side(s, 65536); }, PIGMO_EINVAL,
         "side limit 65536 is not 1 to 65535"},
        {"compression -2", [](pigmo_settings* s) { return pigmo_set_compression(s, -2); }, PIGMO_EINVAL,
         "compression -2 is not -1 (the default) or 0 to 12"},
        {"compression 13", [](pigmo_settings* s) { return pigmo_set_compression(s, 13); }, PIGMO_EINVAL,
         "compression 13 is not -1 (the default) or 0 to 12"},
        {"refine -1", [](pigmo_settings* s) { return pigmo_set_refine(s, -1); }, PIGMO_EINVAL,
         "refinement -1 is not 0 to 64"},
        {"refine 65", [](pigmo_settings* s) { return pigmo_set_refine(s, 65); }, PIGMO_EINVAL,
         "refinement 65 is not 0 to 64"},
        {"refine 64", [](pigmo_settings* s) { return pigmo_set_refine(s, 64); }, PIGMO_OK, ""},
        {"colours 1", [](pigmo_settings* s) { return pigmo_set_max_colors(s, 1); }, PIGMO_EINVAL,
         "colour count 1 is not 2 to 256"},
        {"colours 257", [](pigmo_settings* s) { return pigmo_set_max_colors(s, 257); }, PIGMO_EINVAL,
         "colour count 257 is not 2 to 256"},
        {"colours 2", [](pigmo_settings* s) { return pigmo_set_max_colors(s, 2); }, PIGMO_OK, ""},
        {"dither -1", [](pigmo_settings* s) { return pigmo_set_dither(s, -1); }, PIGMO_EINVAL,
         "dither -1 is not 0 to 100"},
        {"dither 101", [](pigmo_settings* s) { return pigmo_set_dither(s, 101); }, PIGMO_EINVAL,
         "dither 101 is not 0 to 100"},
    };
    for (const Case& c : cases) {
        // New settings for each case, so neither a reason nor a value left by the case before can
        // satisfy the checks.
        Settings settings(pigmo_settings_new());
        EXPECT_EQ(c.set(settings.get()), c.status) << c.what;
        EXPECT_STREQ(pigmo_settings_reason(settings.get()), c.reason) << c.what;
    }
    // Without a handle there is nowhere to keep a reason; the status is the whole answer.
    EXPECT_EQ(pigmo_set_alpha_threshold(nullptr, 1), PIGMO_EINVAL);
    EXPECT_EQ(pigmo_set_threads(nullptr, 1), PIGMO_EINVAL);

    // A refused threshold leaves the default of 1: alpha 1 stays transparent.
    Settings settings(pigmo_settings_new());
    // 300 lies above the largest alpha, 255. Had it been stored, opaque black would fall below the
    // threshold too, and the two pixels would not be told apart by it.
    ASSERT_EQ(pigmo_set_alpha_threshold(settings.get(), 300), PIGMO_EINVAL);
    const Quantized q = QuantizeThroughLibrary({"", 2, 1, {0x01FFFFFFu, 0xFF000000u}}, settings.get(),
                                               PIGMO_LAYOUT_BGRA, 8);
    // Opaque black has entry 0 and the pixel of alpha 1 the entry after it, though it comes first
    // in the row.
    EXPECT_EQ(q.indices, (std::vector<std::uint8_t>{1, 0}));
}

TEST(LibraryArguments, GettersGiveWhatTheSettersTookOrKept) {
    Settings settings(pigmo_settings_new());
    // -1 is none of the defaults expected below, so a getter that reported success without writing
    // its output would be noticed.
    int refine = -1, colors = -1, dither = -1;
    ASSERT_EQ(pigmo_get_refine(settings.get(), &refine), PIGMO_OK);
    ASSERT_EQ(pigmo_get_max_colors(settings.get(), &colors), PIGMO_OK);
    ASSERT_EQ(pigmo_get_dither(settings.get(), &dither), PIGMO_OK);
    // The defaults of new settings: no refinement, a full palette of 256 colours and no dithering.
    EXPECT_EQ(refine, 0);
    EXPECT_EQ(colors, 256);
    EXPECT_EQ(dither, 0);

    // Values in range go in first and differ from the defaults. The refusals that follow must then
    // leave these values, not bring the defaults back.
    ASSERT_EQ(pigmo_set_refine(settings.get(), 8), PIGMO_OK);
    ASSERT_EQ(pigmo_set_max_colors(settings.get(), 16), PIGMO_OK);
    ASSERT_EQ(pigmo_set_dither(settings.get(), 75), PIGMO_OK);
    EXPECT_EQ(pigmo_set_refine(settings.get(), 100), PIGMO_EINVAL);
    EXPECT_EQ(pigmo_set_max_colors(settings.get(), 0), PIGMO_EINVAL);
    EXPECT_EQ(pigmo_set_dither(settings.get(), 1000), PIGMO_EINVAL);
    // The statuses are not looked at here. The variables still hold 0, 256 and 0 from the first
    // reading, so a getter that wrote nothing fails against 8, 16 and 75.
    pigmo_get_refine(settings.get(), &refine);
    pigmo_get_max_colors(settings.get(), &colors);
    pigmo_get_dither(settings.get(), &dither);
    EXPECT_EQ(refine, 8);
    EXPECT_EQ(colors, 16);
    EXPECT_EQ(dither, 75);

    // A null handle and a null output pointer are both refused with a status.
    EXPECT_EQ(pigmo_get_refine(nullptr, &refine), PIGMO_EINVAL);
    EXPECT_EQ(pigmo_get_max_colors(settings.get(), nullptr), PIGMO_EINVAL);
    EXPECT_EQ(pigmo_set_dither(nullptr, 1), PIGMO_EINVAL);

    // The settings reach the quantizer: two colours within one cell make
    // one box, and refined each keeps its own entry.
    const Picture two{"", 2, 1, {0xFF000000u, 0xFF000002u}};
    // Null settings stand for the defaults, so there is no refinement: the blues 0 and 2 average
    // to (0 + 2) / 2 = 1, which gives the single colour 0xFF000001. The palette ends with a
    // further entry of 0.
    EXPECT_EQ(QuantizeThroughLibrary(two, nullptr, PIGMO_LAYOUT_BGRA, 8).palette, (Pixels{0xFF000001u, 0}));
    Settings refining(pigmo_settings_new());
    // One round of refinement is enough to part the two colours; the palette grows from two
    // entries to three, the last still 0.
    ASSERT_EQ(pigmo_set_refine(refining.get(), 1), PIGMO_OK);
    const Quantized q = QuantizeThroughLibrary(two, refining.get(), PIGMO_LAYOUT_BGRA, 8);
    EXPECT_EQ(q.palette, (Pixels{0xFF000000u, 0xFF000002u, 0}));
    EXPECT_EQ(q.indices, (std::vector<std::uint8_t>{0, 1}));
}

TEST(LibraryArguments, RowsThatCannotBeReadAreRefused) {
    // 64 bytes are more than the 2 x 2 picture at stride 8 covers, so a case is refused for its
    // arguments and not for a short buffer.
    const std::uint8_t pixels[64] = {};
    struct Case {
        const char* what;
        const void* pixels;
        uint32_t width, height;
        size_t stride;
        int layout;
        const char* reason;
    };
    // A row needs width times bytes per pixel: 2 x 4 = 8 for RGBA, so stride 7 is refused, and 3 x
    // 3 = 9 for RGB, so stride 8 is. The last case passes that test, but the fourth row would
    // start three strides in, and 3 x (2^63 - 1) does not fit a 64-bit size_t. The number in its
    // reason assumes such a size_t.
    const Case cases[] = {
        {"no pixels", nullptr, 2, 2, 8, PIGMO_LAYOUT_RGBA, "no pixels"},
        {"zero width", pixels, 0, 2, 8, PIGMO_LAYOUT_RGBA, "image of 0 \u00d7 2 pixels is empty"},
        {"zero height", pixels, 2, 0, 8, PIGMO_LAYOUT_RGBA, "image of 2 \u00d7 0 pixels is empty"},
        {"stride too small", pixels, 2, 2, 7, PIGMO_LAYOUT_RGBA,
         "stride of 7 bytes is shorter than a row of 8 bytes"},
        {"unknown layout", pixels, 2, 2, 8, 4, "layout 4 is not RGBA, BGRA or RGB"},
        {"RGB stride too small", pixels, 3, 2, 8, PIGMO_LAYOUT_RGB,
         "stride of 8 bytes is shorter than a row of 9 bytes"},
        {"stride past the address space", pixels, 2, 4, SIZE_MAX / 2, PIGMO_LAYOUT_RGBA,
         "stride of 9223372036854775807 bytes is too large"},
    };
    for (const Case& c : cases) {
        Image image(pigmo_image_new());
        // The reason is kept in the image handle, where pigmo_image_reason finds it.
        EXPECT_EQ(pigmo_image_set_rows(image.get(), c.pixels, c.width, c.height, c.stride, c.layout), PIGMO_EINVAL)
            << c.what;
        EXPECT_STREQ(pigmo_image_reason(image.get()), c.reason) << c.what;
        // Refused rows leave the image without rows.
        Result result(pigmo_result_new());
        // The quantizer reports the failure in its own handle, the result, with a reason of its
        // own and not the one the image holds.
        EXPECT_EQ(pigmo_quantize(result.get(), nullptr, image.get()), PIGMO_EINVAL) << c.what;
        EXPECT_STREQ(pigmo_result_reason(result.get()), "the image has no rows set") << c.what;
    }
    EXPECT_EQ(pigmo_image_set_rows(nullptr, pixels, 1, 1, 4, PIGMO_LAYOUT_RGBA), PIGMO_EINVAL);
}

TEST(LibraryArguments, LimitsRefuseAnImageBeforeAnyWork) {
    // Nothing is read: a huge image over the limit is refused on its size
    // alone, from a buffer of one row.
    static const std::uint8_t row[4 * 70000] = {};
    struct Case {
        // A 0 in `maxSide` or `maxPixels` means that the default limit stays in force.
        uint32_t width, height, maxSide;
        uint64_t maxPixels;
        const char* reason;
    };
    // Each size breaks one limit. 65536 is one past the default side, though the image has few
    // pixels. 40000 x 30000 = 1200000000 is over 2^30 = 1073741824 with both sides in range. 101
    // is over a side limit of 100, and 50 x 21 = 1050 over a pixel limit of 1000. The reason names
    // both limits in force, whichever was broken.
    const Case cases[] = {
        {65536, 1, 0, 0, "image of 65536 \u00d7 1 pixels is over the limit of 65535 \u00d7 65535 or 2^30 pixels"},
        {40000, 30000, 0, 0,
         "image of 40000 \u00d7 30000 pixels is over the limit of 65535 \u00d7 65535 or 2^30 pixels"},
        {101, 1, 100, 0, "image of 101 \u00d7 1 pixels is over the limit of 100 \u00d7 100 or 2^30 pixels"},
        {50, 21, 0, 1000, "image of 50 \u00d7 21 pixels is over the limit of 65535 \u00d7 65535 or 1000 pixels"},
    };
    for (const Case& c : cases) {
        Settings settings(pigmo_settings_new());
        // The setters refuse 0, so a case that keeps a default must not call them.
        if (c.maxSide) {
            ASSERT_EQ(pigmo_set_max_side(settings.get(), c.maxSide), PIGMO_OK);
        }
        if (c.maxPixels) {
            ASSERT_EQ(pigmo_set_max_pixels(settings.get(), c.maxPixels), PIGMO_OK);
        }
        Image image(pigmo_image_new());
        // Setting the rows succeeds even for these sizes: the limits belong to the settings, which
        // this call does not take, and are applied when the image is quantized. The stride is that
        // of a tightly packed row.
        ASSERT_EQ(pigmo_image_set_rows(image.get(), row, c.width, c.height, 4 * std::size_t{c.width}, PIGMO_LAYOUT_RGBA),
                  PIGMO_OK);
        Result result(pigmo_result_new());
        EXPECT_EQ(pigmo_quantize(result.get(), settings.get(), image.get()), PIGMO_ELIMIT);
        EXPECT_STREQ(pigmo_result_reason(result.get()), c.reason);
    }
    // At the limit itself the image is taken.
    Settings settings(pigmo_settings_new());
    // 50 x 20 is exactly 1000 pixels, so the limit is inclusive.
    ASSERT_EQ(pigmo_set_max_pixels(settings.get(), 1000), PIGMO_OK);
    const Quantized q = QuantizeThroughLibrary({"", 50, 20, Pixels(1000, 0xFF0000FFu)}, settings.get(),
                                               PIGMO_LAYOUT_RGBA, 200);
    EXPECT_EQ(q.palette, (Pixels{0xFF0000FFu, 0}));
}

TEST(LibraryArguments, ResultsWithoutAnImageAndBuffersTooSmall) {
    Result empty(pigmo_result_new());
    uint32_t width = 0, height = 0, count = 0;
    // 1024 bytes hold 256 palette entries of 4 bytes, the largest palette, so the calls on the
    // empty result are not refused for lack of room.
    std::uint8_t buffer[1024];
    const std::uint8_t* view = nullptr;
    void* png = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(pigmo_result_size(empty.get(), &width, &height), PIGMO_ENOIMAGE);
    EXPECT_EQ(pigmo_result_palette_count(empty.get(), &count), PIGMO_ENOIMAGE);
    EXPECT_EQ(pigmo_result_palette(empty.get(), buffer, sizeof buffer), PIGMO_ENOIMAGE);
    EXPECT_EQ(pigmo_result_indices(empty.get(), buffer, 4, sizeof buffer), PIGMO_ENOIMAGE);
    EXPECT_EQ(pigmo_result_indices_view(empty.get(), &view), PIGMO_ENOIMAGE);
    EXPECT_EQ(pigmo_write_png_memory(empty.get(), nullptr, &png, &size), PIGMO_ENOIMAGE);
    // The result holds no image but still keeps a reason, here from the failed
    // pigmo_write_png_memory just above.
    EXPECT_STREQ(pigmo_result_reason(empty.get()), "the result holds no image");
    EXPECT_EQ(pigmo_write_png_file(empty.get(), nullptr, "/tmp/never-written.png"), PIGMO_ENOIMAGE);
    // A missing image is a bad argument, not PIGMO_ENOIMAGE, and its reason replaces the earlier
    // one.
    EXPECT_EQ(pigmo_quantize(empty.get(), nullptr, nullptr), PIGMO_EINVAL);
    EXPECT_STREQ(pigmo_result_reason(empty.get()), "no image");
    EXPECT_EQ(pigmo_quantize(nullptr, nullptr, nullptr), PIGMO_EINVAL);

    // A 3 x 2 image of two colours: a palette of 3 entries, 12 bytes.
    const Picture picture{"", 3, 2, {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    const std::vector<std::uint8_t> rows = LayOut(picture, PIGMO_LAYOUT_RGBA, 12);
    Image image(pigmo_image_new());
    ASSERT_EQ(pigmo_image_set_rows(image.get(), rows.data(), 3, 2, 12, PIGMO_LAYOUT_RGBA), PIGMO_OK);
    Result result(pigmo_result_new());
    ASSERT_EQ(pigmo_quantize(result.get(), nullptr, image.get()), PIGMO_OK);
    ASSERT_EQ(pigmo_result_palette_count(result.get(), &count), PIGMO_OK);
    // `count` is 3, so this offers 11 bytes where 12 are needed.
    EXPECT_EQ(pigmo_result_palette(result.get(), buffer, 4 * count - 1), PIGMO_EINVAL);
    EXPECT_EQ(pigmo_result_palette(result.get(), nullptr, 1024), PIGMO_EINVAL);
    EXPECT_EQ(pigmo_result_indices(result.get(), buffer, 2, sizeof buffer), PIGMO_EINVAL);  // stride < width
    EXPECT_EQ(pigmo_result_indices(result.get(), buffer, 8, 10), PIGMO_EINVAL);  // 8 + 3 bytes are needed
    // Computed in size_t, the need of one stride plus 3 bytes would wrap round to 2 and seem to
    // fit; the call has to refuse it all the same.
    EXPECT_EQ(pigmo_result_indices(result.get(), buffer, SIZE_MAX, SIZE_MAX), PIGMO_EINVAL);
    // 0xEE is 238, which is no index into a palette of 3 entries, so a byte that was not written
    // can be told from one that was.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // The last row needs its 3 pixels and no padding: 8 + 3 = 11 bytes are just enough.
    ASSERT_EQ(pigmo_result_indices(result.get(), buffer, 8, 11), PIGMO_OK);
    // The first row is all black and the second all white. Equal indices within row 0 and a
    // different one at byte 8 show that the caller's stride was followed.
    EXPECT_EQ(buffer[0], buffer[1]);
    EXPECT_NE(buffer[0], buffer[8]);
    EXPECT_EQ(buffer[3], 0xEE);  // the padding is the caller's
    // The view has no padding: its second row starts at the width, 3, where the copy's starts at
    // the stride, 8.
    ASSERT_EQ(pigmo_result_indices_view(result.get(), &view), PIGMO_OK);
    EXPECT_EQ(view[0], buffer[0]);
    EXPECT_EQ(view[3], buffer[8]);
    // The result does hold an image here, so these calls fail for their null arguments alone.
    EXPECT_EQ(pigmo_write_png_memory(result.get(), nullptr, nullptr, &size), PIGMO_EINVAL);
    EXPECT_EQ(pigmo_write_png_file(result.get(), nullptr, nullptr), PIGMO_EINVAL);
    EXPECT_EQ(pigmo_convert_file(result.get(), nullptr, nullptr, "/tmp/x.png"), PIGMO_EINVAL);
    EXPECT_STREQ(pigmo_result_reason(result.get()), "no input file name");
}

TEST(LibraryArguments, EveryStatusHasItsText) {
    EXPECT_STREQ(pigmo_strerror(PIGMO_OK), "success");
    EXPECT_STREQ(pigmo_strerror(PIGMO_EINVAL), "invalid argument");
    EXPECT_STREQ(pigmo_strerror(PIGMO_ELIMIT), "image over the limits");
    EXPECT_STREQ(pigmo_strerror(PIGMO_ENOMEM), "not enough memory");
    EXPECT_STREQ(pigmo_strerror(PIGMO_EREAD), "cannot read the image");
    EXPECT_STREQ(pigmo_strerror(PIGMO_EWRITE), "cannot write the image");
    EXPECT_STREQ(pigmo_strerror(PIGMO_ENOIMAGE), "the result holds no image");
    EXPECT_STREQ(pigmo_strerror(PIGMO_EINTERNAL), "internal error");
    EXPECT_STREQ(pigmo_strerror(PIGMO_ECANCELED), "cancelled");
    // A number that is no status still gets a text, so a caller can print the answer without a
    // check for null.
    EXPECT_STREQ(pigmo_strerror(-1), "unknown status");
    EXPECT_STREQ(pigmo_strerror(9), "unknown status");
    EXPECT_STREQ(pigmo_version(), PIGMO_VERSION_STRING);
    // Freeing null must do nothing, as with free().
    pigmo_free(nullptr);
    pigmo_settings_free(nullptr);
    pigmo_image_free(nullptr);
    pigmo_result_free(nullptr);
}

}  // namespace
