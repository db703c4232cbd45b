// Reading a bitmap while its decoder still writes it.
#include "platform/gdiplus/decode_listener.h"

#include <cstddef>

#include "platform/gdiplus/argb_conversion.h"
#include "platform/gdiplus/image.h"

namespace Gdiplus {

// Checks the row range and target up front, then converts row by row; an empty range, with first
// equal to last, passes the checks and writes nothing.
Status PigmoConvertRowsToArgb(GpBitmap* source, UINT first, UINT last, const BitmapData& target) {
    if (!source || first > last || last > source->height || !target.Scan0 || target.Width < source->width ||
        target.Height < last || target.PixelFormat != PixelFormat32bppARGB)
        return InvalidParameter;
    if (!CanConvertToArgb(source->format)) return NotImplemented;
    // Widened before multiplying, and signed, so a negative stride walks backwards through memory.
    auto* out = static_cast<BYTE*>(target.Scan0) + static_cast<std::ptrdiff_t>(target.Stride) * first;
    for (UINT y = first; y < last; ++y, out += target.Stride) ConvertRowToArgb(*source, y, source->width, out);
    return Ok;
}

}  // namespace Gdiplus
