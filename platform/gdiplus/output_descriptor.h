// Output paths that name a descriptor the process already has open, and
// writing to such descriptors without being killed by a closed pipe.
#pragma once

#include <signal.h>

#include <optional>
#include <string_view>

namespace Gdiplus {

// The descriptor that /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N or
// /proc/self/fd/N names, spelt exactly so; nothing for any other path. Such
// a path is to be written through the descriptor: opening it anew would
// reach what the descriptor refers to only by way of the links under /dev,
// and replacing it would replace those links.
std::optional<int> OutputDescriptorOf(std::string_view path);

// Holds SIGPIPE back from this thread while it lives, so that a write to a
// pipe whose reader has gone fails with EPIPE instead of ending the
// process; a SIGPIPE raised meanwhile is taken back before the signal mask
// is restored. One that was already waiting is left waiting.
class BrokenPipeGuard {
public:
    BrokenPipeGuard();
    ~BrokenPipeGuard();
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    sigset_t previous_;
    bool waitingBefore_ = false;
    bool held_ = false;
};

}  // namespace Gdiplus
