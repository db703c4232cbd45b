// Zeroed arrays allocated without writing the zeros.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "platform/memory/page_sizes.h"

// Allocates zeroed arrays without writing the zeros: large ones come as fresh
// pages from the kernel, which are zero already and take memory only once
// written, and are asked for huge pages, since tables read and written at
// scattered places would otherwise cost a translation miss on nearly every
// access. Elements are default-initialised, so a vector of n elements built
// with this allocator starts all zero without a pass over its memory.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;

    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kPageBacked) {
            void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
            if (!p) throw std::bad_alloc();
            return static_cast<T*>(p);
        }
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        ::madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kPageBacked)
            std::free(p);
        else
            ::munmap(p, n * sizeof(T));
    }

    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }

private:
    static constexpr std::size_t kPageBacked = std::size_t{1} << 20;
};

// Gives the fresh, untouched pages of [data, data + bytes) their memory at
// once, writable. A table whose first access to a page reads it (a count
// incremented, a running sum) would otherwise be shown the kernel's shared
// zero page and fault a second time on the write, flushing the TLB of every
// CPU the process runs on. The pages must still be all zero: where the
// kernel cannot populate them, a zero is written into each. `data` must be
// page-aligned; ranges of one array may be given from several threads.
inline void PopulateFreshPages(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (::madvise(data, bytes, MADV_POPULATE_WRITE) == 0) return;
#endif
    volatile unsigned char* bytesOf = static_cast<unsigned char*>(data);
    for (std::size_t at = 0; at < bytes; at += kPageBytes) bytesOf[at] = 0;
}

// A zero-filled array: bitmap rows, the quantizer's tables.
template <typename T>
using ZeroedArray = std::vector<T, ZeroedAllocator<T>>;
