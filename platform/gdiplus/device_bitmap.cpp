// Device bitmaps: premultiplied pixels ready for the screen.
#include <algorithm>
#include <memory>
#include <new>

#include "platform/gdiplus/device_bitmap.h"
#include "platform/gdiplus/image.h"

// Turns an image into a premultiplied screen bitmap in two steps: the image is drawn onto a
// temporary 32-bit ARGB bitmap, then each pixel is composited over the background and stored in a
// DeviceBitmap. The temporary belongs to an ImageOwner, so each return path disposes of it. The
// finished bitmap passes to the caller, who gives it back through DeleteObject; after a failure
// the caller's handle is null.
bool DeleteObject(HBITMAP bitmap) {
    if (!bitmap) return false;
    delete bitmap;
    return true;
}

namespace Gdiplus {

namespace {

struct ImageDisposer {
    void operator()(GpImage* image) const { (void)GdipDisposeImage(image); }  // fails only for null
};
using ImageOwner = std::unique_ptr<GpImage, ImageDisposer>;

std::uint32_t Channel(ARGB color, int shift) { return (color >> shift) & 0xFF; }

// Rounds value * alpha / 255 to the nearest integer: 100 at alpha 129 is 50.59 and gives 51. Alpha
// 255 returns the value unchanged.
std::uint32_t Scale(std::uint32_t value, std::uint32_t alpha) { return (value * alpha + 127) / 255; }

// Source over background, both premultiplied on the way.
std::uint32_t Composite(ARGB pixel, ARGB background) {
    std::uint32_t alpha = Channel(pixel, 24);
    std::uint32_t rest = 255 - alpha;
    std::uint32_t backAlpha = Channel(background, 24);
    std::uint32_t out = (alpha + Scale(backAlpha, rest)) << 24;
    // Half-transparent red 0x80FF0000 over opaque white has alpha 128 and rest 127, so red is 128
    // + 127, green and blue are 0 + 127, and the result is 0xFFFF7F7F.
    for (int shift : {16, 8, 0}) {
        std::uint32_t value =
            Scale(Channel(pixel, shift), alpha) + Scale(Scale(Channel(background, shift), backAlpha), rest);
        out |= std::min<std::uint32_t>(value, 255) << shift;
    }
    return out;
}

// The image drawn onto a new 32-bit ARGB bitmap, so that every format is
// read the way drawing reads it.
Status DrawToArgb(GpBitmap* bitmap, ImageOwner& argb) {
    GpBitmap* created = nullptr;
    Status status = GdipCreateBitmapFromScan0(static_cast<INT>(bitmap->width), static_cast<INT>(bitmap->height), 0,
                                              PixelFormat32bppARGB, nullptr, &created);
    if (status != Ok) return status;
    // Owned before anything else can fail, so the early returns below don't leak it.
    argb.reset(created);
    GpGraphics* graphics = nullptr;
    status = GdipGetImageGraphicsContext(created, &graphics);
    if (status != Ok) return status;
    status = GdipDrawImageRectI(graphics, bitmap, 0, 0, static_cast<INT>(bitmap->width),
                                static_cast<INT>(bitmap->height));
    (void)GdipDeleteGraphics(graphics);  // fails only for a null surface
    return status;
}

}  // namespace

Status GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB background) {
    if (!hbmReturn) return InvalidParameter;
    *hbmReturn = nullptr;
    if (!bitmap) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    // DrawToArgb casts both sides to INT, where a larger value would turn negative.
    if (bitmap->width > static_cast<UINT>(0x7FFFFFFF) || bitmap->height > static_cast<UINT>(0x7FFFFFFF))
        return ValueOverflow;

    ImageOwner argb;
    Status status = DrawToArgb(bitmap, argb);
    if (status != Ok) return status;

    auto device = std::unique_ptr<DeviceBitmap>(new (std::nothrow) DeviceBitmap);
    if (!device) return OutOfMemory;
    try {
        device->pixels.resize(static_cast<std::size_t>(argb->width) * argb->height);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    } catch (const std::length_error&) {
        return OutOfMemory;
    }
    device->width = argb->width;
    device->height = argb->height;
    std::uint32_t* out = device->pixels.data();
    for (UINT y = 0; y < argb->height; ++y) {
        // The source row is looked up afresh because its rows may be padded, while the output runs
        // on without gaps.
        const BYTE* row = argb->Row(y);
        for (UINT x = 0; x < argb->width; ++x, row += 4) {
            ARGB pixel = static_cast<ARGB>(row[0]) | (static_cast<ARGB>(row[1]) << 8) |
                         (static_cast<ARGB>(row[2]) << 16) | (static_cast<ARGB>(row[3]) << 24);
            *out++ = Composite(pixel, background);
        }
    }
    *hbmReturn = device.release();
    return Ok;
}

}  // namespace Gdiplus
