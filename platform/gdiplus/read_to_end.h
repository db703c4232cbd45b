// Reading an input of unknown length, such as a pipe, a terminal or a
// character device, whole into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

// What the first bytes of an input must show for the rest of it to be worth
// reading: `judge` sees the first `bytes` of them (all there are, when the
// input ends sooner, is left to whoever reads them) and gives Ok, or a
// failure with its reason set.
struct FirstBytesCheck {
    std::size_t bytes;
    Status (*judge)(const BYTE* data, std::size_t size);
};

// Reads `fd` until the end of its data into `bytes`, which grows as the
// data comes, never to more than limit + 1 bytes. Ok with what was read;
// ValueOverflow once more than `limit` bytes arrive (reading stops there,
// the rest stays unread); the check's failure as soon as the first bytes
// are in; OutOfMemory when the memory cannot be had; the errno's status
// when a read fails. Each failure sets its reason.
Status ReadToEnd(int fd, std::uint64_t limit, std::vector<BYTE>& bytes, const FirstBytesCheck* check = nullptr);

}  // namespace Gdiplus
