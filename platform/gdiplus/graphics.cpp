// Drawing surfaces on 32-bit ARGB bitmaps. A draw copies the source, converted
// to 32-bit ARGB, over the target's pixels: the surface does no blending,
// scaling or clipping, so only a whole source drawn at the origin is accepted.
#include <new>

#include "platform/gdiplus/argb_conversion.h"
#include "platform/gdiplus/image.h"
#include "platform/threads/parallel.h"

namespace Gdiplus {

struct GpGraphics {
    GpImage* target = nullptr;
};

Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (!graphics) return InvalidParameter;
    *graphics = nullptr;
    if (!image) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    if (image->format != PixelFormat32bppARGB) return NotImplemented;
    auto* created = new (std::nothrow) GpGraphics;
    if (!created) return OutOfMemory;
    created->target = image;
    *graphics = created;
    return Ok;
}

Status GdipDeleteGraphics(GpGraphics* graphics) {
    if (!graphics) return InvalidParameter;
    delete graphics;
    return Ok;
}

Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
    if (!graphics || !image) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    GpImage& target = *graphics->target;
    if (image->locked || target.locked) return WrongState;
    if (x != 0 || y != 0 || width != static_cast<INT>(image->width) || height != static_cast<INT>(image->height) ||
        image->width > target.width || image->height > target.height)
        return InvalidParameter;
    if (!CanConvertToArgb(image->format)) return NotImplemented;
    // An ARGB bitmap drawn onto itself is already what the draw would make.
    if (image == &target) return Ok;
    // The draw's signature carries no thread count: the count in force on
    // this thread.
    ConvertImageToArgb(*image, target, pigmo::ThreadCount());
    return Ok;
}

}  // namespace Gdiplus
