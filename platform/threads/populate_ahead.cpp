// Fresh memory given its pages ahead of the writer that fills it.
#include "platform/threads/populate_ahead.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "platform/memory/page_sizes.h"


namespace pigmo {

namespace {

// Populated a huge page at a time, so that each step may get one.
constexpr std::size_t kChunk = kHugePageBytes;

std::size_t RoundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

}  // namespace

PopulateAhead::PopulateAhead(void* data, std::size_t bytes, unsigned threads)
    : data_(static_cast<unsigned char*>(data)), bytes_(bytes) {
#ifdef MADV_POPULATE_WRITE
    const bool aligned = reinterpret_cast<std::uintptr_t>(data) % kPageBytes == 0;
    if (!aligned || bytes < kMinBytes || threads < kMinThreads) return;
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::exception&) {
        // std::system_error when the system refuses the thread, bad_alloc
        // when its state finds no memory: population is only a help.
    }
#else
    (void)threads;
#endif
}

PopulateAhead::~PopulateAhead() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    moved_.notify_one();
    worker_.join();
}

void PopulateAhead::Reached(std::size_t offset) {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reached_ = std::max(reached_, offset);
    }
    moved_.notify_one();
}

// Pages the writer has reached are its own: population starts past them,
// so the two only ever meet on a page both may fault, never on a byte.
void PopulateAhead::Run() {
#ifdef MADV_POPULATE_WRITE
    std::size_t populated = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const std::size_t limit = std::min(bytes_, RoundUp(reached_, kPageBytes) + kWindow);
        const std::size_t from = std::max(populated, RoundUp(reached_, kPageBytes));
        if (from >= limit) {
            if (from >= bytes_) return;
            moved_.wait(lock);
            continue;
        }
        const std::size_t to = std::min(limit, RoundUp(from + 1, kChunk));
        lock.unlock();
        const bool done = ::madvise(data_ + from, to - from, MADV_POPULATE_WRITE) == 0;
        lock.lock();
        if (!done) return;  // not supported here, or no memory: the writer will fault as usual
        populated = to;
    }
#endif
}

}  // namespace pigmo
