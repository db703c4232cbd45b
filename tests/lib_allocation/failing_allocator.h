// The process's malloc family, replaced for this test program: it forwards
// to the C library's own allocator and counts, and while a count is armed it
// can make exactly one chosen allocation fail. Every allocation of the
// library, of the codec libraries and of the C++ run time passes here.
#pragma once

namespace failing_allocator {

// Starts a count from zero; the `fail`-th allocation counted (1 for the
// first) returns null, 0 fails none.
void Arm(long fail);
// Ends it; what was counted, and whether the chosen one failed.
long Disarm();
bool Failed();

// Blocks allocated and not freed while counting, since the last Arm: what
// a job leaves behind.
long OutstandingBlocks();

// Counts, on every thread, while one lives: the test wraps the calls of the
// library in it and keeps its own allocations out of the count.
class Counting {
public:
    Counting();
    ~Counting();
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
};

}  // namespace failing_allocator
