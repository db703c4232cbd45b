// Reading packed pixel indexes, which the decoders, the conversion to ARGB
// and the encoder share.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdiplus/packed_index.h"

using namespace Gdiplus;

namespace {

TEST(PackedIndex, LeftmostPixelIsInTheHighestBits) {
    const BYTE row[] = {0xB4, 0x5A};  // 1011 0100, 0101 1010
    const struct {
        UINT bits;
        std::vector<UINT> indexes;
    } cases[] = {
        {1, {1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0}},
        {2, {2, 3, 1, 0, 1, 1, 2, 2}},
        {4, {0xB, 0x4, 0x5, 0xA}},
        {8, {0xB4, 0x5A}},
    };
    for (const auto& c : cases)
        for (std::size_t x = 0; x < c.indexes.size(); ++x)
            EXPECT_EQ(PackedIndex(row, x, c.bits), c.indexes[x]) << c.bits << " bits, pixel " << x;
}

TEST(PackedIndex, HighestIndexReadsOnlyThePixelsOfEachRow) {
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(NewBitmap(3, 2, PixelFormat4bppIndexed, image), Ok);
    image->Row(0)[0] = 0x12;
    image->Row(0)[1] = 0x3F;  // the low nibble lies past the third pixel
    image->Row(1)[0] = 0x07;
    EXPECT_EQ(HighestIndex(*image), 7u);
    image->Row(1)[1] = 0x90;
    EXPECT_EQ(HighestIndex(*image), 9u);
}

}  // namespace
