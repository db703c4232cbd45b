// Memory populated ahead of a writer: what the writer wrote is all there
// (population never writes), and a writer that stops early has no more
// memory resident than it wrote plus the window.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory/zeroed_allocator.h"
#include "platform/threads/populate_ahead.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::uint8_t Pattern(std::size_t at) { return static_cast<std::uint8_t>(at * 2654435761u >> 13) | 1; }

// Bytes of [data, data + bytes) that are resident, in whole pages.
std::size_t ResidentBytes(const std::uint8_t* data, std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((bytes + page - 1) / page);
    if (::mincore(const_cast<std::uint8_t*>(data), bytes, pages.data()) != 0) return SIZE_MAX;
    std::size_t resident = 0;
    for (unsigned char p : pages) resident += (p & 1) ? page : 0;
    return resident;
}

TEST(PopulateAhead, TheWritersBytesArriveWhole) {
    const std::size_t bytes = 48 * kMiB + 12345;
    ZeroedArray<std::uint8_t> memory(bytes);
    {
        pigmo::PopulateAhead ahead(memory.data(), memory.size());
        for (std::size_t at = 0; at < bytes; at += 4096) {
            const std::size_t end = std::min(bytes, at + 4096);
            for (std::size_t i = (at + 60) / 61 * 61; i < end; i += 61) memory[i] = Pattern(i);
            ahead.Reached(end);
        }
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i) wrong += memory[i] != (i % 61 == 0 ? Pattern(i) : 0);
    EXPECT_EQ(wrong, 0u);
}

TEST(PopulateAhead, StaysWithinTheWindowOfAWriterThatStops) {
    const std::size_t bytes = 512 * kMiB;
    ZeroedArray<std::uint8_t> memory(bytes);
    {
        pigmo::PopulateAhead ahead(memory.data(), memory.size());
        for (std::size_t at = 0; at < 8 * kMiB; at += 4096) memory[at] = 1;
        ahead.Reached(8 * kMiB);
    }  // joined: nothing is populated after this
    const std::size_t huge = 2 * kMiB;  // a page may come whole as a huge one
    EXPECT_LE(ResidentBytes(memory.data(), bytes), 8 * kMiB + pigmo::PopulateAhead::kWindow + 2 * huge);
    EXPECT_GE(ResidentBytes(memory.data(), bytes), 8 * kMiB);
}

TEST(PopulateAhead, SmallOrUnalignedMemoryIsLeftAlone) {
    std::vector<std::uint8_t> small(1000, 7);
    pigmo::PopulateAhead ahead(small.data() + 1, small.size() - 1);
    ahead.Reached(small.size() - 1);
    EXPECT_EQ(small[999], 7);
}

}  // namespace
