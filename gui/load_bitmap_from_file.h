// The dialog's loader: a read stream, the embedded profile applied.
#pragma once

#include "imaging/bitmap_handle.h"

// Decodes the file through a shared read stream with its embedded colour
// profile applied; the bitmap keeps the stream, so the file stays open
// until the bitmap goes. nullptr when the file cannot be opened (or no
// handle allocated); a handle with no image and a failing status when it
// cannot be decoded.
[[nodiscard]] pigmo::imaging::BitmapOwner LoadBitmapFromFile(const char* path);
