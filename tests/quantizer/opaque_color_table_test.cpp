// The table of every opaque colour: each colour keeps its own index.
#include "quantizer/opaque_color_table.h"

#include <gtest/gtest.h>

#include <cstdint>

using pigmo::quantizer::OpaqueColorTable;

namespace {

// An index for every colour that differs between colours one bit apart in
// any channel, so that two colours sharing a byte would give one of them
// the other's index.
int IndexFor(std::uint32_t rgb) { return static_cast<int>((rgb ^ rgb >> 8 ^ rgb >> 16 ^ rgb * 7) % 255); }

// Every one of the 2^24 opaque colours has a byte of its own, unknown until
// stored: taken as touched (one thread) and taken whole in huge pages first
// (the many-thread form).
TEST(OpaqueColorTable, EveryOpaqueColourKeepsItsOwnIndex) {
    for (unsigned threads : {1u, OpaqueColorTable::kLeastThreadsToPopulate}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        OpaqueColorTable table(threads);
        const OpaqueColorTable::View colors = table.Lookup();
        for (std::uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x123456u, 0x808080u})
            ASSERT_EQ(colors.Find(0xFF000000u | rgb), -1) << std::hex << rgb;
        for (std::uint32_t rgb = 0; rgb < (1u << 24); ++rgb) colors.Store(0xFF000000u | rgb, IndexFor(rgb));
        for (std::uint32_t rgb = 0; rgb < (1u << 24); ++rgb)
            ASSERT_EQ(colors.Find(0xFF000000u | rgb), IndexFor(rgb)) << std::hex << rgb;
        // The highest index a table takes.
        colors.Store(0xFF102030u, OpaqueColorTable::kMostEntries - 1);
        EXPECT_EQ(colors.Find(0xFF102030u), OpaqueColorTable::kMostEntries - 1);
    }
}

}  // namespace
