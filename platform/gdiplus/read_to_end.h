// Reading an input of unknown length, such as a pipe, a terminal or a
// character device, whole into memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

// Reads `fd` until the end of its data into `bytes`, which grows as the
// data comes. Ok with what was read; ValueOverflow once more than `limit`
// bytes arrive (reading stops there, the rest stays unread); OutOfMemory
// when the memory cannot be had; the errno's status when a read fails.
// Each failure sets its reason.
Status ReadToEnd(int fd, std::uint64_t limit, std::vector<BYTE>& bytes);

}  // namespace Gdiplus
