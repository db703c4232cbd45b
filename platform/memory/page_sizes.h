// The sizes of the memory pages this program works with: the kernel's
// smallest page, and the huge page it may back large anonymous memory with.
#pragma once

#include <cstddef>

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
