// The description of the stored pixels, copied from source to destination.
#include "imaging/copy_color_description.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace pigmo::imaging {

using namespace Gdiplus;

namespace {

// The whole choice of what is carried over: an item whose id is missing here is skipped without a
// status.
constexpr PROPID describingTags[] = {
    PropertyTagICCProfile,       PropertyTagICCProfileDescriptor, PropertyTagGamma,
    PropertyTagWhitePoint,       PropertyTagPrimaryChromaticities, PropertyTagSRGBRenderingIntent,
    PropertyTagOrientation,      PropertyTagPixelUnit,            PropertyTagPixelPerUnitX,
    PropertyTagPixelPerUnitY,    PropertyTagPngTextChunks,
};

bool IsDescribingTag(PROPID id) {
    return std::find(std::begin(describingTags), std::end(describingTags), id) != std::end(describingTags);
}

std::vector<PROPID> PropertyIds(BitmapHandle& bitmap) {
    UINT count = 0;
    // On failure the list is empty, so the copy loop does nothing; the source's latched status is
    // what tells this from an image without items.
    if (bitmap.Latch(GdipGetPropertyCount(bitmap.NativeImage(), &count)) != Ok) return {};
    std::vector<PROPID> ids(count);
    if (bitmap.Latch(GdipGetPropertyIdList(bitmap.NativeImage(), count, ids.data())) != Ok) return {};
    return ids;
}

}  // namespace

void CopyColorDescription(BitmapHandle& source, BitmapHandle& destination) {
    for (PROPID id : PropertyIds(source)) {
        if (!IsDescribingTag(id)) continue;
        UINT size = 0;
        // A failed item is skipped and the rest are still tried, so the latch ends with the latest
        // failure.
        if (source.Latch(GdipGetPropertyItemSize(source.NativeImage(), id, &size)) != Ok) continue;
        // The record holds a pointer: the buffer is aligned for it.
        std::vector<std::max_align_t> buffer((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        // The byte size is rounded up to whole elements: with 16-byte elements, 40 bytes need (40
        // + 15) / 16 = 3 of them, 48 bytes. The item's value lies in this same buffer, which
        // therefore has to outlive the call that sets it.
        auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
        if (source.Latch(GdipGetPropertyItem(source.NativeImage(), id, size, item)) != Ok) continue;
        (void)destination.Latch(GdipSetPropertyItem(destination.NativeImage(), item));  // read by the caller
    }
}

}  // namespace pigmo::imaging
