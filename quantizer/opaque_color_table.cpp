// The palette index of every opaque colour, remembered exactly.
#include "quantizer/opaque_color_table.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "platform/memory/page_sizes.h"
#include "platform/memory/zeroed_allocator.h"
#include "platform/threads/parallel.h"

namespace pigmo::quantizer {

// Fresh pages read zero, which is "unknown" for every colour, so the table
// is never cleared. Below kLeastThreadsToPopulate, small pages: an image
// touches a few thousand of the 32,768 cells, and a huge page would have
// the kernel zero 2 MB for each.
OpaqueColorTable::OpaqueColorTable(unsigned threads) {
    void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<std::uint8_t*>(p);
    try {
        written_ = new std::uint8_t[kCells]();
    } catch (...) {
        ::munmap(p, kBytes);
        throw;
    }
    if (threads < kLeastThreadsToPopulate) {
        ::madvise(p, kBytes, MADV_NOHUGEPAGE);
        return;
    }
    ::madvise(p, kBytes, MADV_HUGEPAGE);
    pigmo::RunTasks(kBytes / kHugePageBytes, threads, [&](std::size_t chunk) {
        PopulateFreshPages(bytes_ + chunk * kHugePageBytes, kHugePageBytes);
    });
}

OpaqueColorTable::~OpaqueColorTable() {
    ::munmap(bytes_, kBytes);
    delete[] written_;
}

void OpaqueColorTable::Forget() {
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        if (written_[cell] == 0) continue;
        std::memset(bytes_ + (cell << kCellBits), 0, std::size_t{1} << kCellBits);
        written_[cell] = 0;
    }
}

}  // namespace pigmo::quantizer
