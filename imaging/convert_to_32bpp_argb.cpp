// A bitmap brought to 32-bit ARGB by one draw.
#include "imaging/convert_to_32bpp_argb.h"

#include "imaging/create_bitmap.h"

namespace pigmo::imaging {

using namespace Gdiplus;

BitmapHandle* ConvertTo32bppArgb(BitmapHandle& source) {
    UINT width = source.GetWidth();
    UINT height = source.GetHeight();
    PixelFormat format = source.GetPixelFormat();
    if (format == PixelFormat32bppARGB) return &source;

    BitmapOwner copy = CreateBitmap(width, height, PixelFormat32bppARGB);
    GpGraphics* graphics = nullptr;
    if (!copy || GdipGetImageGraphicsContext(copy->NativeImage(), &graphics) != Ok) return nullptr;
    // The explicit size maps each source pixel to one target pixel, whatever resolution the source
    // declares.
    Status drawn = GdipDrawImageRectI(graphics, source.NativeImage(), 0, 0, static_cast<INT>(width),
                                      static_cast<INT>(height));
    (void)GdipDeleteGraphics(graphics);  // fails only for a null surface
    if (drawn != Ok) return nullptr;
    // Ownership leaves here only on success; on the earlier returns the owner frees the copy.
    return copy.release();
}

}  // namespace pigmo::imaging
