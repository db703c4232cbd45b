// Conversion of a bitmap's rows, in any of its pixel formats, to 32-bit
// ARGB. Shared by drawing and by the PNG encoder so that both agree on what
// each source pixel means.
#pragma once

#include "platform/gdiplus/image.h"

namespace Gdiplus {

// Whether ConvertRowToArgb handles the format. Every creatable format but
// PixelFormat32bppCMYK is handled.
bool CanConvertToArgb(PixelFormat format);

// Writes the first `width` pixels of row `y` of `source` to `out` as
// PixelFormat32bppARGB pixels (bytes blue, green, red, alpha), colour not
// premultiplied. `width` must not exceed the source's width and the format
// must be one CanConvertToArgb accepts.
void ConvertRowToArgb(const GpImage& source, UINT y, UINT width, BYTE* out);

// Converts every row of `source` into the same row of `target`, a 32-bit
// ARGB image at least as large, spreading the rows over `threads` threads.
// Rows are independent, so the pixels are the same for any count.
void ConvertImageToArgb(const GpImage& source, GpImage& target, unsigned threads);

}  // namespace Gdiplus
