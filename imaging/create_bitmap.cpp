// An empty bitmap of a size and pixel format.
#include "imaging/create_bitmap.h"

#include <limits>

namespace pigmo::imaging {

using namespace Gdiplus;

BitmapOwner CreateBitmap(UINT width, UINT height, PixelFormat format) {
    // Allocate the handle first, as the platform's own bitmap object would be.
    void* memory = BitmapHandle::operator new(sizeof(BitmapHandle));
    if (!memory) return nullptr;
    GpBitmap* native = nullptr;
    // Stands when a side exceeds INT's maximum: 2^31 would turn negative in the cast, so the
    // platform is not called.
    Status status = InvalidParameter;
    constexpr UINT maxSide = static_cast<UINT>(std::numeric_limits<INT>::max());
    if (width <= maxSide && height <= maxSide)
        status = GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0, format,
                                           nullptr, &native);
    // The global placement form is needed because the class's own operator new hides it.
    return BitmapOwner(::new (memory) BitmapHandle(native, status));
}

}  // namespace pigmo::imaging
