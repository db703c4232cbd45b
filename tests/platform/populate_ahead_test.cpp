// Memory populated ahead of a writer: what the writer wrote is all there
// (population never writes), a writer that stops early has no more memory
// resident than it wrote plus the window, and a thread the system refuses
// is done without. The thread count is given, so that the populating
// thread runs on any machine.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory/zeroed_allocator.h"
#include "platform/threads/parallel.h"
#include "platform/threads/populate_ahead.h"
#include "tests/support/syscall_filter.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr unsigned kThreads = pigmo::PopulateAhead::kMinThreads;
#ifdef MADV_POPULATE_WRITE
constexpr bool kPopulates = true;
#else
constexpr bool kPopulates = false;
#endif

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

// Writes every 61st byte with a pattern, telling `ahead` page by page;
// the number of bytes that are not what was written (or zero) after.
std::size_t WriteAndCount(ZeroedArray<std::uint8_t>& memory, std::size_t threads, bool* populating) {
    const std::size_t bytes = memory.size();
    {
        pigmo::PopulateAhead ahead(memory.data(), bytes, static_cast<unsigned>(threads));
        *populating = ahead.Populating();
        for (std::size_t at = 0; at < bytes; at += 4096) {
            const std::size_t end = std::min(bytes, at + 4096);
            for (std::size_t i = (at + 60) / 61 * 61; i < end; i += 61) memory[i] = Pattern(i);
            ahead.Reached(end);
        }
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i) wrong += memory[i] != (i % 61 == 0 ? Pattern(i) : 0);
    return wrong;
}

TEST(PopulateAhead, TheWritersBytesArriveWhole) {
    ZeroedArray<std::uint8_t> memory(48 * kMiB + 12345);
    bool populating = false;
    EXPECT_EQ(WriteAndCount(memory, kThreads, &populating), 0u);
    EXPECT_TRUE(populating || !kPopulates);
}

// Below the thread count it pays at, no thread starts.
TEST(PopulateAhead, NoThreadOnFewCpus) {
    ZeroedArray<std::uint8_t> memory(8 * kMiB);
    pigmo::PopulateAhead ahead(memory.data(), memory.size(), kThreads - 1);
    EXPECT_FALSE(ahead.Populating());
}

// When the system refuses new threads (a limit on threads, or no memory for
// a stack under an address-space limit), the populating thread is done
// without and the task runner runs every task on the caller's thread: no
// abort, and every byte and task as without the limit.
TEST(PopulateAheadDeathTest, ARefusedThreadIsDoneWithout) {
    EXPECT_EXIT(
        {
            ZeroedArray<std::uint8_t> memory(16 * kMiB + 100);
            if (!RefuseNewThreads()) std::_Exit(3);
            bool populating = true;
            const std::size_t wrong = WriteAndCount(memory, kThreads, &populating);
            std::vector<int> ran(100, 0);
            pigmo::RunTasks(ran.size(), 8, [&](std::size_t task) { ran[task] += 1; });
            std::size_t missed = 0;
            for (int r : ran) missed += r != 1;
            std::_Exit(wrong == 0 && !populating && missed == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(PopulateAhead, StaysWithinTheWindowOfAWriterThatStops) {
    const std::size_t bytes = 512 * kMiB;
    ZeroedArray<std::uint8_t> memory(bytes);
    {
        pigmo::PopulateAhead ahead(memory.data(), memory.size(), kThreads);
        EXPECT_TRUE(ahead.Populating() || !kPopulates);
        for (std::size_t at = 0; at < 8 * kMiB; at += 4096) memory[at] = 1;
        ahead.Reached(8 * kMiB);
    }  // joined: nothing is populated after this
    const std::size_t huge = 2 * kMiB;  // a page may come whole as a huge one
    EXPECT_LE(ResidentBytes(memory.data(), bytes), 8 * kMiB + pigmo::PopulateAhead::kWindow + 2 * huge);
    EXPECT_GE(ResidentBytes(memory.data(), bytes), 8 * kMiB);
}

TEST(PopulateAhead, SmallOrUnalignedMemoryIsLeftAlone) {
    std::vector<std::uint8_t> small(1000, 7);
    pigmo::PopulateAhead ahead(small.data() + 1, small.size() - 1, kThreads);
    EXPECT_FALSE(ahead.Populating());
    ahead.Reached(small.size() - 1);
    EXPECT_EQ(small[999], 7);
}

}  // namespace
