// Copying a bitmap's description: the items about colour, orientation,
// resolution and text, and only them.
#include "imaging/copy_color_description.h"

#include <vector>

#include "imaging/create_bitmap.h"
#include "imaging_session.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CopyColorDescription;
using pigmo::imaging::CreateBitmap;

using namespace Gdiplus;

namespace {

using CopyColorDescriptionTest = ::testing::Test;

constexpr PROPID kEquipMake = 0x010F;    // a camera maker's name: not about the picture
constexpr PROPID kGpsLatitude = 0x0002;  // where it was taken: never passed on

// Stores one item through the flat GDI+ call. `value` comes by copy because PropertyItem wants a
// pointer to writable bytes. A failed ASSERT leaves only this helper, so the calling test still
// runs on to its own checks.
void Set(BitmapHandle& handle, PROPID id, WORD type, std::vector<BYTE> value) {
    PropertyItem item{id, static_cast<ULONG>(value.size()), type, value.data()};
    ASSERT_EQ(GdipSetPropertyItem(handle.NativeImage(), &item), Ok);
}

// The count comes first because the list call needs it and `ids` is sized by it. The order GDI+
// gives is kept, so a comparison with a fixed list checks order as well as content.
std::vector<PROPID> Ids(BitmapHandle& handle) {
    UINT count = 0;
    EXPECT_EQ(GdipGetPropertyCount(handle.NativeImage(), &count), Ok);
    std::vector<PROPID> ids(count);
    EXPECT_EQ(GdipGetPropertyIdList(handle.NativeImage(), count, ids.data()), Ok);
    return ids;
}

// An absent item gives an empty vector, which a caller cannot tell from an item of no bytes.
std::vector<BYTE> Value(BitmapHandle& handle, PROPID id) {
    UINT size = 0;
    if (GdipGetPropertyItemSize(handle.NativeImage(), id, &size) != Ok) return {};
    // `size` covers the PropertyItem header and the bytes behind it. Rounding up to whole
    // max_align_t elements aligns the header: with 16-byte elements, 28 bytes take (28 + 15) / 16
    // = 2 of them.
    std::vector<std::max_align_t> buffer((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    EXPECT_EQ(GdipGetPropertyItem(handle.NativeImage(), id, size, item), Ok);
    // The item's `value` points into `buffer`, so the bytes are copied out before the buffer goes.
    return {static_cast<BYTE*>(item->value), static_cast<BYTE*>(item->value) + item->length};
}

TEST_F(CopyColorDescriptionTest, DescribingItemsAreCopiedAndOthersAreNot) {
    BitmapOwner source = CreateBitmap(2, 1, PixelFormat24bppRGB);
    BitmapOwner destination = CreateBitmap(2, 1, PixelFormat8bppIndexed);
    Set(*source, kEquipMake, PropertyTagTypeASCII, {'X', 0});
    Set(*source, PropertyTagICCProfile, PropertyTagTypeByte, {1, 2, 3, 4});
    Set(*source, PropertyTagICCProfileDescriptor, PropertyTagTypeASCII, {'P', 0});
    // One rational, two little-endian 32-bit numbers: 0x000186A0 / 0x0000B18F = 100000 / 45455,
    // about 2.2.
    Set(*source, PropertyTagGamma, PropertyTagTypeRational, {0xA0, 0x86, 1, 0, 0x8F, 0xB1, 0, 0});
    Set(*source, PropertyTagWhitePoint, PropertyTagTypeRational, std::vector<BYTE>(16, 7));
    Set(*source, PropertyTagPrimaryChromaticities, PropertyTagTypeRational, std::vector<BYTE>(48, 9));
    Set(*source, PropertyTagSRGBRenderingIntent, PropertyTagTypeByte, {1});
    Set(*source, kGpsLatitude, PropertyTagTypeRational, std::vector<BYTE>(24, 3));
    Set(*source, PropertyTagOrientation, PropertyTagTypeShort, {6, 0});
    Set(*source, PropertyTagPixelUnit, PropertyTagTypeByte, {1});
    // 11811 across and 11812 down: they differ by one, so swapped axes would show.
    Set(*source, PropertyTagPixelPerUnitX, PropertyTagTypeLong, {0x23, 0x2E, 0, 0});
    Set(*source, PropertyTagPixelPerUnitY, PropertyTagTypeLong, {0x24, 0x2E, 0, 0});
    Set(*source, PropertyTagPngTextChunks, PropertyTagTypeUndefined, {'t', 'E', 'X', 't', 0, 0, 0, 2, 'a', 0});

    CopyColorDescription(*source, *destination);
    // The order in which the source was given its items, with kEquipMake and kGpsLatitude left
    // out.
    EXPECT_EQ(Ids(*destination),
              (std::vector<PROPID>{PropertyTagICCProfile, PropertyTagICCProfileDescriptor, PropertyTagGamma,
                                   PropertyTagWhitePoint, PropertyTagPrimaryChromaticities,
                                   PropertyTagSRGBRenderingIntent, PropertyTagOrientation, PropertyTagPixelUnit,
                                   PropertyTagPixelPerUnitX, PropertyTagPixelPerUnitY, PropertyTagPngTextChunks}));
    for (PROPID id : Ids(*destination)) EXPECT_EQ(Value(*destination, id), Value(*source, id)) << id;
    EXPECT_EQ(source->GetLastStatus(), Ok);
    EXPECT_EQ(destination->GetLastStatus(), Ok);
}

TEST_F(CopyColorDescriptionTest, AFailedCopyIsLatchedInTheDestination) {
    BitmapOwner source = CreateBitmap(1, 1, PixelFormat24bppRGB);
    Set(*source, PropertyTagSRGBRenderingIntent, PropertyTagTypeByte, {0});
    // The handle is made with status Ok and no bitmap, so InvalidParameter has to come from the
    // copy.
    BitmapHandle missing(nullptr, Ok);
    CopyColorDescription(*source, missing);
    EXPECT_EQ(missing.GetLastStatus(), InvalidParameter);
}

}  // namespace
