// Unfiltering PNG rows: every filter type undone by every kernel this
// processor runs gives back the row that was filtered by the definitions,
// so the SSE2 kernel and the portable one agree byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gdiplus/png_row_filter.h"

using namespace Gdiplus;

namespace {

using Row = std::vector<BYTE>;

// The predictor of each filter type as PNG defines it; a, b, c are the
// bytes to the left, above and above left.
int Predict(int type, int a, int b, int c) {
    switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
    }
}

Row Filtered(int type, const Row& row, const Row& above, unsigned bpp) {
    Row out(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? above[i - bpp] : 0;
        out[i] = static_cast<BYTE>(row[i] - Predict(type, a, above[i], c));
    }
    return out;
}

// Bytes with runs, ramps and jumps, so that every Paeth choice and tie comes up.
Row Samples(std::size_t count, std::uint32_t seed) {
    Row bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t pick = seed >> 28;
        bytes[i] = pick < 4 ? BYTE(seed >> 16) : pick < 8 && i > 0 ? bytes[i - 1] : BYTE(i * 3 + (seed >> 30));
    }
    return bytes;
}

TEST(PngUnfilter, EveryKernelUndoesEveryFilterType) {
    std::vector<UnfilterKernel> kernels;
    for (UnfilterKernel kernel : {UnfilterKernel::Portable, UnfilterKernel::Sse2})
        if (UnfilterKernelSupported(kernel)) kernels.push_back(kernel);
    ASSERT_FALSE(kernels.empty());
#ifdef __SSE2__
    EXPECT_EQ(kernels.size(), 2u) << "the SSE2 kernel is built but not run";
#endif
    for (unsigned bpp : {3u, 4u}) {
        for (std::size_t pixels : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{64}, std::size_t{301}}) {
            const std::size_t bytes = pixels * bpp;
            for (std::uint32_t seed = 1; seed <= 20; ++seed) {
                const Row above = seed % 5 == 0 ? Row(bytes, 0) : Samples(bytes, seed * 7919);
                const Row row = Samples(bytes, seed);
                for (int type = 0; type <= 4; ++type) {
                    for (UnfilterKernel kernel : kernels) {
                        Row undone = Filtered(type, row, above, bpp);
                        ASSERT_TRUE(UnfilterRow(static_cast<BYTE>(type), undone.data(), above.data(), bytes, bpp, kernel));
                        EXPECT_EQ(undone, row) << "type " << type << ", " << bpp << " bytes a pixel, " << pixels
                                               << " pixels, seed " << seed << ", kernel " << static_cast<int>(kernel);
                    }
                }
            }
        }
    }
}

TEST(PngUnfilter, UnknownFilterTypesAreRefused) {
    Row row(6, 1), above(6, 2);
    for (BYTE type : {BYTE(5), BYTE(0x80), BYTE(0xFF)})
        EXPECT_FALSE(UnfilterRow(type, row.data(), above.data(), row.size(), 3, FastestUnfilterKernel()));
}

// The writer picks per row the filter whose output bytes, read as signed,
// sum to the least; the reader undoes what it wrote.
TEST(PngFilter, TheWritersRowsUnfilterToTheOriginal) {
    for (unsigned bpp : {3u, 4u}) {
        Row above(60 * bpp, 0);
        for (std::uint32_t seed = 1; seed <= 30; ++seed) {
            const Row row = Samples(above.size(), seed);
            Row written(row.size() + 1);
            FilterRow(row, above, bpp, written.data());
            ASSERT_LE(written[0], 4);
            Row undone(written.begin() + 1, written.end());
            ASSERT_TRUE(UnfilterRow(written[0], undone.data(), above.data(), undone.size(), bpp, FastestUnfilterKernel()));
            EXPECT_EQ(undone, row) << "seed " << seed;
            above = row;
        }
    }
}

}  // namespace
