// Converting a decoded bitmap from the colour profile it embeds to sRGB:
// its pixels, or for an indexed bitmap its palette.
#pragma once

#include "platform/gdiplus/image.h"

namespace Gdiplus {

// True when the pixels (or palette) are now sRGB. False, with the bitmap
// untouched, for a profile that is corrupt, of a colour space the pixels do
// not have, or that lcms2 cannot build a transform from: the image is then
// shown as stored.
bool ApplyColorProfile(GpImage& image);

}  // namespace Gdiplus
