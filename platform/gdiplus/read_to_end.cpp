// An input of unknown length read to its end, up to a limit.
#include "platform/gdiplus/read_to_end.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "platform/gdiplus/errno_status.h"
#include "platform/gdiplus/failure_reason.h"

namespace Gdiplus {

namespace {

// The first read takes a pipe's whole buffer at once; later ones double,
// so that a large input is copied a few times only.
constexpr std::size_t kFirstBytes = std::size_t{64} << 10;

std::string Limit(std::uint64_t limit) {
    if (limit >= (std::uint64_t{1} << 30) && limit % (std::uint64_t{1} << 30) == 0)
        return std::to_string(limit >> 30) + " GiB";
    return std::to_string(limit) + " bytes";
}

}  // namespace

Status ReadToEnd(int fd, std::uint64_t limit, std::vector<BYTE>& bytes, const FirstBytesCheck* check) {
    bytes.clear();
    // One byte past the limit shows that the input goes on beyond it.
    const std::uint64_t most = limit + 1;
    std::size_t done = 0;
    try {
        for (;;) {
            if (done == bytes.size()) {
                if (done >= most) {
                    SetFailureReason("input of more than " + Limit(limit) + " is over the limit");
                    return ValueOverflow;
                }
                // A doubling that would reach the limit takes the whole of it
                // at once, so that no later step holds the limit twice.
                const std::uint64_t doubled = std::max<std::uint64_t>(kFirstBytes, 2 * std::uint64_t{done});
                const auto grown = static_cast<std::size_t>(doubled >= limit ? most : doubled);
                // Exactly that much: growing by resize alone may take up to
                // twice the size, past the limit.
                bytes.reserve(grown);
                bytes.resize(grown);
            }
            ssize_t count = read(fd, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return FailWithErrno(errno, "no such file");
            if (count == 0) break;
            const std::size_t before = done;
            done += static_cast<std::size_t>(count);
            // An input that is no image is refused at its first bytes, not
            // read to the limit first.
            if (check && before < check->bytes && done >= check->bytes) {
                if (Status judged = check->judge(bytes.data(), done); judged != Ok) return judged;
            }
        }
        bytes.resize(done);
    } catch (const std::bad_alloc&) {
        SetFailureReason("not enough memory");
        return OutOfMemory;
    }
    return Ok;
}

}  // namespace Gdiplus
