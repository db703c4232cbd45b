// A large array of zeros of which a run writes a few scattered parts: a
// table indexed by colour, say. It comes as fresh pages of the kernel's
// smallest size, which take memory only once written, never as huge pages,
// one of which would take 2 MB for the few bytes written into it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <limits>
#include <new>

template <typename T>
class SparseZeroedArray {
public:
    // Throws std::bad_alloc when the address space cannot be had.
    explicit SparseZeroedArray(std::size_t size) : size_(size) {
        if (size > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void* p = ::mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        ::madvise(p, Bytes(), MADV_NOHUGEPAGE);
        data_ = static_cast<T*>(p);
    }
    ~SparseZeroedArray() { ::munmap(data_, Bytes()); }
    SparseZeroedArray(const SparseZeroedArray&) = delete;
    SparseZeroedArray& operator=(const SparseZeroedArray&) = delete;

    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* data() { return data_; }

private:
    std::size_t Bytes() const { return size_ * sizeof(T); }

    std::size_t size_;
    T* data_ = nullptr;
};
