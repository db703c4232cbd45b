// The failing allocator as a preloaded library for a program of the
// project: FAILING_ALLOCATION=N fails the N-th allocation made after the
// program's libraries are loaded (0 fails none), and FAILING_ALLOCATION_COUNT
// names a file that gets the count when the program ends. Only the test
// that runs the program sets them.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "failing_allocator.h"

namespace {

alignas(failing_allocator::Counting) unsigned char countingStorage[sizeof(failing_allocator::Counting)];

__attribute__((constructor)) void ArmFromEnvironment() {
    const char* fail = std::getenv("FAILING_ALLOCATION");
    if (!fail) return;
    failing_allocator::Arm(std::atol(fail));
    // Counts to the end: never destroyed.
    new (countingStorage) failing_allocator::Counting();
}

__attribute__((destructor)) void WriteCount() {
    const char* path = std::getenv("FAILING_ALLOCATION_COUNT");
    if (!path || !std::getenv("FAILING_ALLOCATION")) return;
    const long count = failing_allocator::Disarm();
    if (std::FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%ld\n", count);
        std::fclose(file);
    }
}

}  // namespace
