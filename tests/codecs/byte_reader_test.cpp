// The in-memory file the decoders read: reads stop at its end, wherever the
// position was moved to.
#include <gtest/gtest.h>

#include <array>

#include "platform/gdiplus/codecs/byte_reader.h"

using namespace Gdiplus;
using namespace Gdiplus::codecs;

namespace {

TEST(MemorySource, ReadsWhatRemainsAndNothingPastTheEnd) {
    const BYTE bytes[] = {1, 2, 3, 4, 5};
    MemorySource source{{bytes, sizeof bytes}, 0};
    std::array<BYTE, 8> out{};
    EXPECT_EQ(source.Read(out.data(), 3), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(source.Remaining(), 2u);
    EXPECT_EQ(source.Read(out.data(), 8), 2u);  // a short read at the end
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(source.position, 5u);
    EXPECT_EQ(source.Read(out.data(), 1), 0u);
    source.position = UINT64_MAX;  // where a seek may leave it
    EXPECT_EQ(source.Remaining(), 0u);
    EXPECT_EQ(source.Read(out.data(), 8), 0u);
    EXPECT_EQ(source.position, UINT64_MAX);
}

TEST(ByteReader, HasIsExactAtTheEndAndSafeAgainstOverflow) {
    const BYTE bytes[] = {0x78, 0x56, 0x34, 0x12};
    ByteReader file{bytes, sizeof bytes};
    EXPECT_TRUE(file.Has(0, 4));
    EXPECT_TRUE(file.Has(4, 0));
    EXPECT_FALSE(file.Has(1, 4));
    EXPECT_FALSE(file.Has(5, 0));
    EXPECT_FALSE(file.Has(2, UINT64_MAX));
    EXPECT_FALSE(file.Has(UINT64_MAX, 2));
    EXPECT_EQ(file.U32(0), 0x12345678u);
    EXPECT_EQ(file.U16(2), 0x1234u);
}

}  // namespace
