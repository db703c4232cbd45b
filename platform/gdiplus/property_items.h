// The property items of a bitmap, for the platform's own files. The ICC
// profile lives in GpImage::iccProfile, where the codecs and the stream
// loader work on it directly; every other item in GpImage::properties.
#pragma once

#include <cstddef>

#include "platform/gdiplus/image.h"

namespace Gdiplus {

struct PropertyValue {
    WORD type;
    const BYTE* data;
    std::size_t size;
};

// Whether the image has an item of that id; `value` views it until the
// image's items change.
bool FindProperty(const GpImage& image, PROPID id, PropertyValue& value);

// Records the item, replacing any of the same id. Throws std::bad_alloc.
void StoreProperty(GpImage& image, PROPID id, WORD type, const BYTE* data, std::size_t size);

}  // namespace Gdiplus
