#include "quantizer/opaque_color_table.h"

#include <sys/mman.h>

#include <new>

// Fresh pages read zero, which is "unknown" for every colour, so the table
// is never cleared. Small pages: an image touches a few thousand of the
// 32,768 cells, and a huge page would have the kernel zero 2 MB for each.
OpaqueColorTable::OpaqueColorTable() {
    void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, kBytes, MADV_NOHUGEPAGE);
    bytes_ = static_cast<std::uint8_t*>(p);
}

OpaqueColorTable::~OpaqueColorTable() { ::munmap(bytes_, kBytes); }
