// The read lock a quantizer run holds on its source: the rows in address
// order, and the sources it cannot read as unreadable rows.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/source_pixels.h"
#include "imaging/create_bitmap.h"
#include "test_bitmaps.h"

using pigmo::adapters::SourcePixels;
using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;
using pigmo::quantizer::PixelRows;

namespace {

using namespace Gdiplus;

// A source of another depth, one locked already, or none at all.
TEST(SourcePixels, SourcesThatCannotBeReadGiveUnreadableRows) {
    BitmapOwner indexed = CreateBitmap(4, 4, PixelFormat8bppIndexed);
    BitmapOwner locked = MakeArgbBitmap(std::vector<std::uint32_t>(16, 0xFF808080u), 4, 4);
    BitmapData held{};
    Rect all{0, 0, 4, 4};
    ASSERT_EQ(locked->LockBits(all, ImageLockModeRead, PixelFormat32bppARGB, &held), Ok);
    BitmapHandle empty(nullptr, InvalidParameter);

    for (BitmapHandle* source : {indexed.get(), locked.get(), &empty}) {
        const SourcePixels pixels(*source, source->GetWidth(), source->GetHeight());
        EXPECT_FALSE(pixels.Rows().Readable());
    }
    EXPECT_EQ(locked->UnlockBits(&held), Ok);
}

// A bottom-up source is read from its lowest address, its last image row.
TEST(SourcePixels, BottomUpRowsComeInAddressOrder) {
    const std::vector<std::uint32_t> image = {Argb(255, 1, 2, 3), Argb(255, 4, 5, 6)};
    BottomUpBitmap source = MakeBottomUpBitmap(image, 1, 2, PixelFormat32bppARGB);
    const SourcePixels pixels(*source.handle, 1, 2);
    const PixelRows& rows = pixels.Rows();
    ASSERT_TRUE(rows.Readable());
    EXPECT_EQ(rows.step, 4);
    EXPECT_EQ(rows.Row(0), source.memory.data());
    EXPECT_EQ(rows.Row(0)[2], 4);  // the red byte of the bottom row's pixel
}

}  // namespace
