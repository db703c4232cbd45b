// The palette index of every opaque colour, remembered exactly.
#include "quantizer/opaque_color_table.h"

#include <sys/mman.h>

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
    if (threads < kLeastThreadsToPopulate) {
        ::madvise(p, kBytes, MADV_NOHUGEPAGE);
        return;
    }
    ::madvise(p, kBytes, MADV_HUGEPAGE);
    pigmo::RunTasks(kBytes / kHugePageBytes, threads, [&](std::size_t chunk) {
        PopulateFreshPages(bytes_ + chunk * kHugePageBytes, kHugePageBytes);
    });
}

OpaqueColorTable::~OpaqueColorTable() { ::munmap(bytes_, kBytes); }

}  // namespace pigmo::quantizer
