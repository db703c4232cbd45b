// Output paths that name a descriptor the process has open.
#include "platform/gdiplus/output_descriptor.h"

#include <pthread.h>

#include <charconv>
#include <climits>
#include <ctime>

namespace Gdiplus {

namespace {

// A descriptor number: decimal digits only, within an int.
std::optional<int> DescriptorNumber(std::string_view digits) {
    // The largest int, 2147483647, has ten digits; longer text is refused even when it is padded
    // with zeros.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    // std::from_chars would accept a leading minus, so "-1" has to be stopped here.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    int fd = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    // Ten digits can still exceed an int: 2147483648 ends here with an error.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return fd;
}

bool RemovePrefix(std::string_view& path, std::string_view prefix) {
    // On a mismatch the path is left whole, so OutputDescriptorOf can try its next prefix.
    if (path.substr(0, prefix.size()) != prefix) return false;
    path.remove_prefix(prefix.size());
    return true;
}

sigset_t OnlySigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool SigpipeWaiting() {
    sigset_t waiting;
    sigemptyset(&waiting);
    return sigpending(&waiting) == 0 && sigismember(&waiting, SIGPIPE) == 1;
}

}  // namespace

std::optional<int> OutputDescriptorOf(std::string_view path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    if (RemovePrefix(path, "/dev/fd/") || RemovePrefix(path, "/proc/self/fd/")) return DescriptorNumber(path);
    return std::nullopt;
}

BrokenPipeGuard::BrokenPipeGuard() {
    const sigset_t sigpipe = OnlySigpipe();
    // Recorded before the block, so the destructor can tell an earlier SIGPIPE from one raised
    // meanwhile.
    waitingBefore_ = SigpipeWaiting();
    held_ = pthread_sigmask(SIG_BLOCK, &sigpipe, &previous_) == 0;
}

BrokenPipeGuard::~BrokenPipeGuard() {
    // With the mask unchanged there is nothing to restore.
    if (!held_) return;
    const sigset_t sigpipe = OnlySigpipe();
    if (!waitingBefore_ && SigpipeWaiting()) {
        const timespec now{0, 0};
        // The zero timeout takes the waiting signal without sleeping. This must precede the
        // unblocking, which would deliver it.
        sigtimedwait(&sigpipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace Gdiplus
