// The process's malloc family, failing one allocation on request.
#include "failing_allocator.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
// The C library's own entry points: forwarding to malloc and its kin instead would come straight
// back into the definitions below.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Constant-initialised, so they hold these values even for allocations made before any constructor
// has run.
std::atomic<bool> armed{false};
std::atomic<bool> counting{false};
std::atomic<long> counted{0};
std::atomic<long> failAt{0};
std::atomic<bool> failed{false};
std::atomic<long> outstanding{0};

// Whether this allocation is the one to fail.
bool Refuse() {
    if (!armed.load(std::memory_order_relaxed) || !counting.load(std::memory_order_relaxed)) return false;
    // Each counted allocation gets a number of its own, from 1, so at most one thread meets
    // failAt; 0 is never met.
    const long n = counted.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != failAt.load(std::memory_order_relaxed)) return false;
    failed.store(true, std::memory_order_relaxed);
    errno = ENOMEM;
    return true;
}

// A null block, from a real shortage, adds nothing to outstanding.
void* Counted(void* block) {
    if (block && counting.load(std::memory_order_relaxed)) outstanding.fetch_add(1, std::memory_order_relaxed);
    return block;
}

}  // namespace

namespace failing_allocator {

void Arm(long fail) {
    counted = 0;
    failed = false;
    outstanding = 0;
    failAt = fail;
    armed = true;
}

// Leaves failed and outstanding as they are, to be read afterwards.
long Disarm() {
    armed = false;
    return counted;
}

bool Failed() { return failed; }

long OutstandingBlocks() { return outstanding; }

Counting::Counting() { counting = true; }
Counting::~Counting() { counting = false; }

}  // namespace failing_allocator

extern "C" {

void* malloc(std::size_t size) {
    if (Refuse()) return nullptr;
    return Counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
    if (Refuse()) return nullptr;
    return Counted(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size) {
    if (!block) return malloc(size);
    // Taken before Refuse, so a realloc to zero bytes uses up no number.
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // A refusal leaves the old block allocated and unchanged. A success swaps one block for
    // another, so outstanding stays the same.
    if (Refuse()) return nullptr;
    return __libc_realloc(block, size);
}

void free(void* block) {
    if (!block) return;
    if (counting.load(std::memory_order_relaxed)) outstanding.fetch_sub(1, std::memory_order_relaxed);
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
    if (Refuse()) return nullptr;
    return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    // The second test wants a power of two: 24 is a multiple of 8, but 24 & 23 is 16, so it gives
    // EINVAL.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* got = memalign(alignment, size);
    if (!got) return ENOMEM;
    *block = got;
    return 0;
}

}  // extern "C"
