// What a failed system call's errno means to a caller of the flat API.
#pragma once

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

// The Status for `error`, with its reason set beside it (FailureReason).
// ENOENT and ENOTDIR take `missing` as their reason, since only the caller
// knows whether a file or a folder was not there. The errors files commonly
// meet have reasons of their own, which read the same in every locale;
// the others fall back to the system's text.
Status FailWithErrno(int error, const char* missing);

}  // namespace Gdiplus
