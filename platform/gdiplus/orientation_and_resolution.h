// The property items that tell how the stored pixels are to be shown:
// their EXIF orientation and their physical resolution, which the decoders
// record in one form whatever the file's own, and the encoder reads back.
#pragma once

#include <optional>

#include "platform/gdiplus/exif_block.h"
#include "platform/gdiplus/image.h"

namespace Gdiplus {

enum class ResolutionUnit { Inch, Centimetre, Metre };

struct PixelsPerMetre {
    UINT x;
    UINT y;
};

// Records the resolution as whole pixels per metre, rounded to nearest.
// Nothing is recorded unless both values are positive and fit in a PNG's
// four-byte numbers. Throws std::bad_alloc.
void StoreResolution(GpImage& image, double xPerUnit, double yPerUnit, ResolutionUnit unit);

// The recorded resolution, when there is one.
std::optional<PixelsPerMetre> FindResolution(const GpImage& image);

// Records an orientation of 1 to 8; other values are ignored. Throws
// std::bad_alloc.
void StoreOrientation(GpImage& image, WORD orientation);

// The recorded orientation, 1 when there is none.
WORD FindOrientation(const GpImage& image);

// Records the block's orientation, and its resolution unless the image
// already has one from the format itself. Throws std::bad_alloc.
void StoreExifFacts(GpImage& image, const ExifFacts& facts);

}  // namespace Gdiplus
