// Gives fresh memory its pages ahead of a writer that fills it from front to
// back, such as a decoder writing a bitmap row by row on one thread. Taking
// a fresh page costs the writer a fault and the kernel's zeroing of it; a
// thread of its own does that ahead instead, while the writer works.
//
// It never writes a byte: pages are only asked of the kernel (and where the
// kernel cannot populate them, nothing is done). It stays at most a window
// ahead of what the writer has reported, so a writer that stops early, on a
// damaged file say, leaves little more memory in use than it wrote.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace pigmo {

class PopulateAhead {
public:
    // Does nothing for small or unaligned memory, or below kMinThreads: on
    // two CPUs the populating thread takes more from the writer than it
    // saves it (measured 5% slower on two, 15% faster on fifteen). Nor
    // when the thread cannot be started (no memory for its stack, a limit
    // on threads): the writer then takes its pages as it goes.
    PopulateAhead(void* data, std::size_t bytes, unsigned threads);
    PopulateAhead(const PopulateAhead&) = delete;
    PopulateAhead& operator=(const PopulateAhead&) = delete;
    ~PopulateAhead();

    // The writer has written everything before `offset`.
    void Reached(std::size_t offset);

    // Whether a thread populates the memory.
    bool Populating() const { return worker_.joinable(); }

    static constexpr std::size_t kWindow = std::size_t{64} << 20;
    static constexpr std::size_t kMinBytes = std::size_t{4} << 20;
    static constexpr unsigned kMinThreads = 3;

private:
    void Run();

    unsigned char* data_;
    std::size_t bytes_;
    std::mutex mutex_;
    std::condition_variable moved_;
    std::size_t reached_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace pigmo
