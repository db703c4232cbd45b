// One result handle and one settings handle kept for image after image, of
// different sizes and kinds, at any thread count: each image gets the bits
// it gets in handles of its own, whatever the images before it left behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library_fixtures.h"

namespace {

using namespace fixtures;

std::vector<Picture> ImagesInTurn() {
    const std::vector<Picture> table = ComparisonPictures();
    Picture opaqueLarge = Opaque(PhotoLikePicture(1300, 1000));
    opaqueLarge.name = "opaque photo-like 1300x1000";
    Picture translucentLarge = PhotoLikePicture(1300, 1000);
    translucentLarge.name = "translucent photo-like 1300x1000";
    // Large and small in turn: each image finds the memory of a larger or
    // a smaller one before it, the opaque ones the colours of others, and
    // the translucent ones the cumulative table of every cell that an
    // opaque or another translucent picture left behind.
    return {table[7],         opaqueLarge, table[7], translucentLarge, table[0], table[8],
            table[5],         opaqueLarge, table[1], table[7]};
}

TEST(LibraryReusedResult, EveryImageGetsTheBitsOfHandlesOfItsOwn) {
    const std::vector<Picture> images = ImagesInTurn();
    std::vector<Quantized> alone;
    for (const Picture& picture : images) {
        const Settings settings = MakeSettings(1, 1);
        alone.push_back(QuantizeThroughLibrary(picture, settings.get(), PIGMO_LAYOUT_RGBA, 4 * std::size_t(picture.width)));
    }
    for (int threads : {1, 2, 3, 7, 0}) {
        const Settings settings = MakeSettings(1, threads);
        const Result result(pigmo_result_new());
        const Image image(pigmo_image_new());
        for (std::size_t i = 0; i < images.size(); ++i) {
            const Picture& picture = images[i];
            SCOPED_TRACE(picture.name + ", image " + std::to_string(i) + ", threads " + std::to_string(threads));
            const int layout = i % 2 == 0 ? PIGMO_LAYOUT_RGBA : PIGMO_LAYOUT_BGRA;
            const std::size_t stride = 4 * std::size_t(picture.width);
            const std::vector<std::uint8_t> rows = LayOut(picture, layout, stride);
            ASSERT_EQ(pigmo_image_set_rows(image.get(), rows.data(), picture.width, picture.height, stride, layout),
                      PIGMO_OK);
            ASSERT_EQ(pigmo_quantize(result.get(), settings.get(), image.get()), PIGMO_OK)
                << pigmo_result_reason(result.get());
            const Quantized got = Read(result.get());
            EXPECT_EQ(got.palette, alone[i].palette);
            EXPECT_EQ(got.indices, alone[i].indices);
        }
    }
}

}  // namespace
