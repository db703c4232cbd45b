// Property items through the flat API: caller-sized buffers, one record and
// its value side by side.
#include "platform/gdiplus/property_items.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Gdiplus {

namespace {

// Image is GpImage or const GpImage.
template <typename Image>
auto FindOther(Image& image, PROPID id) -> decltype(&image.properties.front()) {
    // The result points into the vector, so adding an item can invalidate it. The ICC profile is
    // not found here; callers must handle its id first.
    auto found = std::find_if(image.properties.begin(), image.properties.end(),
                              [id](const ImageProperty& item) { return item.id == id; });
    return found == image.properties.end() ? nullptr : &*found;
}

UINT PropertyCount(const GpImage& image) {
    // An ICC profile counts as one item when it is not empty. GdipGetPropertyIdList relies on this
    // count matching the ids it writes.
    return static_cast<UINT>(image.properties.size()) + (image.iccProfile.empty() ? 0 : 1);
}

// The record and the value behind it; 0 when that would not fit in a UINT.
UINT ItemBufferSize(std::size_t valueSize) {
    // Subtracting from the limit avoids a sum that could itself wrap. A real size is never 0,
    // since the record alone takes space, so 0 is free to signal overflow.
    if (valueSize > std::numeric_limits<UINT>::max() - sizeof(PropertyItem)) return 0;
    return static_cast<UINT>(sizeof(PropertyItem) + valueSize);
}

}  // namespace

bool FindProperty(const GpImage& image, PROPID id, PropertyValue& value) {
    if (id == PropertyTagICCProfile) {
        // An empty profile means there is no such item, unlike other items, which may exist with
        // an empty value.
        if (image.iccProfile.empty()) return false;
        value = {PropertyTagTypeByte, image.iccProfile.data(), image.iccProfile.size()};
        return true;
    }
    const ImageProperty* item = FindOther(image, id);
    if (!item) return false;
    value = {item->type, item->value.data(), item->value.size()};
    return true;
}

void StoreProperty(GpImage& image, PROPID id, WORD type, const BYTE* data, std::size_t size) {
    if (id == PropertyTagICCProfile) {
        // The type is not kept for a profile; FindProperty reports it as bytes.
        image.iccProfile.assign(data, data + size);
        return;
    }
    // Replacing in place keeps the item's position in the id list; a new id goes to the end.
    if (ImageProperty* item = FindOther(image, id)) {
        item->type = type;
        item->value.assign(data, data + size);
        return;
    }
    image.properties.push_back(ImageProperty{id, type, std::vector<BYTE>(data, data + size)});
}

Status GdipGetPropertyCount(GpImage* image, UINT* numOfProperty) {
    if (!image || !numOfProperty) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    *numOfProperty = PropertyCount(*image);
    return Ok;
}

Status GdipGetPropertyIdList(GpImage* image, UINT numOfProperty, PROPID* list) {
    if (!image || (!list && numOfProperty > 0)) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    // The count must match exactly and is checked before anything is written, so the list is
    // neither overrun nor partly filled. With no items, a null list passes and is never written
    // to.
    if (numOfProperty != PropertyCount(*image)) return InvalidParameter;
    if (!image->iccProfile.empty()) *list++ = PropertyTagICCProfile;
    for (const ImageProperty& item : image->properties) *list++ = item.id;
    return Ok;
}

Status GdipGetPropertyItemSize(GpImage* image, PROPID propId, UINT* size) {
    if (!image || !size) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    PropertyValue value{};
    if (!FindProperty(*image, propId, value)) return PropertyNotFound;
    *size = ItemBufferSize(value.size);
    // On overflow the caller finds 0 in the size as well as the failing status.
    return *size == 0 ? ValueOverflow : Ok;
}

Status GdipGetPropertyItem(GpImage* image, PROPID propId, UINT propSize, PropertyItem* buffer) {
    if (!image || !buffer) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    PropertyValue value{};
    if (!FindProperty(*image, propId, value)) return PropertyNotFound;
    UINT needed = ItemBufferSize(value.size);
    if (needed == 0) return ValueOverflow;
    // A larger buffer is refused too: a value of 10 bytes needs exactly sizeof(PropertyItem) + 10.
    if (propSize != needed) return InvalidParameter;
    // The value goes straight behind the record, in the caller's buffer. The record's pointer
    // therefore lasts only as long as that buffer and still refers to it if the record is copied
    // elsewhere.
    BYTE* copy = reinterpret_cast<BYTE*>(buffer) + sizeof(PropertyItem);
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (value.size > 0) std::memcpy(copy, value.data, value.size);
    buffer->id = propId;
    buffer->length = static_cast<ULONG>(value.size);
    buffer->type = value.type;
    buffer->value = copy;
    return Ok;
}

Status GdipSetPropertyItem(GpImage* image, const PropertyItem* item) {
    if (!image || !item || (!item->value && item->length > 0)) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    // Storage for the profile keeps no type and reads empty as absent, so either of these would
    // not come back as it was set.
    if (item->id == PropertyTagICCProfile && (item->type != PropertyTagTypeByte || item->length == 0))
        return InvalidParameter;
    try {
        // The bytes are copied, so the caller keeps its own buffer and may free it afterwards.
        StoreProperty(*image, item->id, item->type, static_cast<const BYTE*>(item->value), item->length);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    return Ok;
}

}  // namespace Gdiplus
