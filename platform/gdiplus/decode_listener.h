// Reading a bitmap while its decoder still writes it: the decoders that
// write their rows top to bottom say how far they are, so that a caller can
// start on the first rows while the rest decode.
#pragma once

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

// Told of one decode. Every call comes on the decoding thread and must not
// throw; Reached comes once a row and must be quick.
class DecodeListener {
public:
    // The decoder's new bitmap and its rows (no lock is taken: the decoder
    // writes them). No row is final yet.
    virtual void Started(GpBitmap* bitmap, const BitmapData& rows) = 0;
    // Rows 0 to rows - 1 hold their final pixels; rows only grows.
    virtual void Reached(UINT rows) = 0;
    // The decode is over, whether it succeeded or not. Once this returns,
    // nothing may read the rows until the bitmap is handed out: a failed
    // decode frees them.
    virtual void Ended() = 0;

protected:
    ~DecodeListener() = default;
};

// GdipCreateBitmapFromFile, telling `listener` (may be null) how far the
// decode has come. Decoders that cannot tell (those of interlaced or
// tiled files, among others) tell it nothing at all.
Status PigmoCreateBitmapFromFile(const char* filename, DecodeListener* listener, GpBitmap** bitmap);

// Rows first to last - 1 of `source` brought to 32-bit ARGB, as drawing the
// whole image into a 32bppARGB bitmap makes them, written to the same rows
// of `target`. Reads only those rows, so it may run while
// the decoder writes later ones. InvalidParameter for rows outside the image
// or a format that cannot be drawn.
Status PigmoConvertRowsToArgb(GpBitmap* source, UINT first, UINT last, const BitmapData& target);

}  // namespace Gdiplus
