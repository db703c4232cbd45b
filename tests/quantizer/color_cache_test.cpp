// The colour cache may forget a value but must never answer for a value it
// was not given: a slot shared by two values keeps the one stored last.
#include <cstdint>
#include <ostream>
#include <random>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/color_cache.h"

using pigmo::quantizer::ColorCache;

namespace {

struct CacheSize {
    std::size_t pixels;
    int mostSlotBits;
};

void PrintTo(const CacheSize& size, std::ostream* os) { *os << size.pixels << " pixels, 2^" << size.mostSlotBits; }

// The full table, the smallest, which an icon's mapping gets, and the
// larger one of translucent colours beside the opaque table.
class ColorCacheSizes : public ::testing::TestWithParam<CacheSize> {};

// Byte, read through a view, answers as Find does: index + 1, or 0 for a
// value not held and for index 255, which a byte cannot hold.
std::uint8_t ByteOf(int found) { return static_cast<std::uint8_t>(found >= 0 && found < 255 ? found + 1 : 0); }

TEST_P(ColorCacheSizes, AnswersOnlyForValuesStored) {
    ColorCache cache(GetParam().pixels, GetParam().mostSlotBits);
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::uint32_t> any;
    std::uniform_int_distribution<int> index(0, 255);

    std::unordered_map<std::uint32_t, int> stored;
    std::vector<std::uint32_t> values;
    for (int i = 0; i < 300000; ++i) {  // far more values than slots
        // Values that differ in a few low bits of each channel, like a
        // photograph's, and values spread over the whole space.
        const std::uint32_t c = i % 2 ? any(rng) : (0xFF808080u ^ (any(rng) & 0x000F0F0Fu));
        const int k = index(rng);
        cache.Store(c, k);
        stored[c] = k;
        values.push_back(c);
        ASSERT_EQ(cache.Find(c), k) << "just stored " << c;
    }
    std::size_t held = 0;
    for (std::uint32_t c : values) {
        const int found = cache.Find(c);
        ASSERT_EQ(cache.Lookup().Byte(c), ByteOf(found)) << c;
        if (found >= 0) {
            ASSERT_EQ(found, stored[c]) << c;
            ++held;
        }
    }
    EXPECT_GT(held, 0u);
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t c = any(rng);
        if (stored.count(c) == 0) {
            ASSERT_EQ(cache.Find(c), -1) << "never stored " << c;
            ASSERT_EQ(cache.Lookup().Byte(c), 0) << "never stored " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pixels, ColorCacheSizes,
                         ::testing::Values(CacheSize{std::size_t{1} << 16, 16}, CacheSize{16, 16},
                                           CacheSize{std::size_t{1} << 22, 20}));

TEST(ColorCache, HoldsIndexZeroAndTheLast) {
    ColorCache cache(1);
    EXPECT_EQ(cache.Find(0), -1);  // an empty slot is not the value 0 with index 0
    cache.Store(0, 0);
    cache.Store(0xFFFFFFFFu, 255);
    EXPECT_EQ(cache.Find(0), 0);
    EXPECT_EQ(cache.Find(0xFFFFFFFFu), 255);
}

}  // namespace
