// The nearest-colour search against a plain linear scan with the lowest
// index winning ties, with every kernel this processor runs, on palettes
// built to produce ties, crowded regions, extreme keys and partial blocks.
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/cell_candidates.h"
#include "quantizer/nearest_color.h"
#include "test_pixels.h"

using pigmo::quantizer::CellCandidates;
using pigmo::quantizer::NearestColor;

namespace {

int LinearNearest(const std::vector<std::uint32_t>& palette, std::uint32_t c) {
    auto ch = [](std::uint32_t v, int s) { return static_cast<int>((v >> s) & 0xFF); };
    int best = INT_MAX, index = -1;
    for (std::size_t k = 0; k < palette.size(); ++k) {
        int d = 0;
        for (int s : {24, 16, 8, 0}) d += (ch(c, s) - ch(palette[k], s)) * (ch(c, s) - ch(palette[k], s));
        if (d < best) {
            best = d;
            index = static_cast<int>(k);
        }
    }
    return index;
}

using Kernel = NearestColor::Kernel;

struct KernelCase {
    const char* name;
    Kernel kernel;
};
constexpr KernelCase kKernels[] = {
    {"portable", Kernel::Portable}, {"sse2", Kernel::Sse2}, {"avx2", Kernel::Avx2}, {"avx512", Kernel::Avx512}};

std::vector<std::uint32_t> RandomPalette(std::mt19937& rng, int size) {
    std::uniform_int_distribution<std::uint32_t> any;
    std::vector<std::uint32_t> palette(static_cast<std::size_t>(size));
    for (auto& c : palette) c = any(rng);
    return palette;
}

struct PaletteCase {
    std::string name;
    std::vector<std::uint32_t> palette;
};

std::vector<PaletteCase> Palettes() {
    std::mt19937 rng(7);
    std::vector<PaletteCase> cases;
    cases.push_back({"random", RandomPalette(rng, 255)});

    // Repeated colours and colours on a coarse lattice: many exact ties.
    std::vector<std::uint32_t> lattice;
    for (int k = 0; k < 255; ++k) lattice.push_back(Argb(255, (k % 5) * 60, (k / 5 % 5) * 60, (k / 25) * 24));
    cases.push_back({"lattice_with_repeats", lattice});

    // Every entry inside a few cells, as a photograph's palette crowds.
    std::vector<std::uint32_t> crowded;
    std::uniform_int_distribution<int> near(100, 115);
    for (int k = 0; k < 255; ++k) crowded.push_back(Argb(near(rng), near(rng), near(rng), near(rng)));
    cases.push_back({"crowded", crowded});

    // The corners of the colour space, twice over: the largest distances
    // and dot products the keys must hold, with a tie at every query.
    std::vector<std::uint32_t> corners;
    for (int k = 0; k < 32; ++k)
        corners.push_back(Argb(k & 1 ? 255 : 0, k & 2 ? 255 : 0, k & 4 ? 255 : 0, k & 8 ? 255 : 0));
    cases.push_back({"corners_repeated", corners});

    // The nearest entries come last, equal ones far apart in index.
    std::vector<std::uint32_t> lateWinners(250, Argb(0, 0, 0, 0));
    for (int k = 0; k < 6; ++k) lateWinners.push_back(Argb(255, 128 + (k % 2 ? 3 : -3), 128, 128));
    cases.push_back({"late_winners_256", lateWinners});

    // Sizes around the 16-entry blocks the vectorised pass works in, the
    // largest keyed palette, and one past it.
    for (int size : {1, 15, 16, 17, 31, 256, 257})
        cases.push_back({"random_" + std::to_string(size), RandomPalette(rng, size)});
    cases.push_back({"two_equal", {Argb(9, 9, 9, 9), Argb(9, 9, 9, 9)}});
    return cases;
}

std::vector<std::uint32_t> Queries(const std::vector<std::uint32_t>& palette) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::uint32_t> any;
    std::vector<std::uint32_t> queries(palette.begin(), palette.end());
    for (int i = 0; i < 20000; ++i) queries.push_back(any(rng));
    for (std::uint32_t extreme : {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0x00FFFFFFu, 0x80808080u})
        queries.push_back(extreme);
    // Midpoints between entries, where distances tie.
    for (std::size_t k = 1; k < palette.size(); ++k) {
        std::uint32_t mid = 0;
        for (int s : {24, 16, 8, 0}) mid |= ((((palette[k] >> s) & 0xFF) + ((palette[k - 1] >> s) & 0xFF)) / 2) << s;
        queries.push_back(mid);
    }
    return queries;
}

TEST(NearestColor, EveryKernelAgreesWithTheLinearScan) {
    for (const KernelCase& kernel : kKernels) {
        if (!NearestColor::Supported(kernel.kernel)) continue;
        for (const PaletteCase& c : Palettes()) {
            const NearestColor nearest(c.palette, kernel.kernel);
            for (std::uint32_t q : Queries(c.palette))
                ASSERT_EQ(nearest.Find(q), LinearNearest(c.palette, q)) << kernel.name << " " << c.name << " " << q;
        }
    }
}

// Worked by hand: red 10 and 20 are 25 away from 15, so the first wins;
// 16 is 36 from 10 and 16 from 20. Index 255 must come out of the key's
// low byte whole.
TEST(NearestColor, HandWorkedAnswers) {
    const std::vector<std::uint32_t> pair = {Argb(255, 10, 10, 10), Argb(255, 20, 10, 10)};
    std::vector<std::uint32_t> last(255, Argb(255, 0, 0, 0));
    last.push_back(Argb(255, 200, 200, 200));
    struct Case {
        const std::vector<std::uint32_t>* palette;
        std::uint32_t query;
        int expected;
    };
    const Case cases[] = {
        {&pair, Argb(255, 15, 10, 10), 0},
        {&pair, Argb(255, 16, 10, 10), 1},
        {&pair, Argb(255, 14, 10, 10), 0},
        {&pair, Argb(0, 255, 255, 255), 1},
        {&last, Argb(255, 101, 101, 101), 255},
        {&last, Argb(255, 99, 100, 100), 0},
        {&last, Argb(255, 100, 100, 100), 0},  // equal distances: the lower index
    };
    for (const KernelCase& kernel : kKernels) {
        if (!NearestColor::Supported(kernel.kernel)) continue;
        for (const Case& c : cases)
            EXPECT_EQ(NearestColor(*c.palette, kernel.kernel).Find(c.query), c.expected)
                << kernel.name << " query " << std::hex << c.query;
    }
    EXPECT_EQ(NearestColor({}).Find(Argb(255, 1, 2, 3)), -1);
}

// Mapping threads share one search: every thread must get the scan's answer
// while the others search too.
TEST(NearestColor, OneObjectSearchedFromManyThreads) {
    std::mt19937 rng(3);
    const std::vector<std::uint32_t> palette = RandomPalette(rng, 255);
    const NearestColor nearest(palette);
    const std::vector<std::uint32_t> queries = Queries(palette);
    constexpr int kThreads = 8;
    std::vector<int> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < queries.size(); i += 3)
                if (nearest.Find(queries[i]) != LinearNearest(palette, queries[i])) ++mismatches[t];
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Every colour of a cell of 8 values a channel, searched among the entries
// its cell was narrowed to, has the linear scan's answer, ties included:
// cells at the corners of the space, around each entry, and between two
// entries, where the distances tie. The palette's own order and the
// narrowed keys of other cells before them do not matter.
TEST(NearestColor, NarrowedToACellAnswersAsTheWholePalette) {
    for (const KernelCase& kernel : kKernels) {
        if (!NearestColor::Supported(kernel.kernel)) continue;
        for (const PaletteCase& c : Palettes()) {
            const NearestColor nearest(c.palette, kernel.kernel);
            if (!nearest.Narrows()) continue;
            std::vector<std::uint32_t> lows = {0x00000000u, 0xF8F8F8F8u, 0xF8000000u, 0x00F8F8F8u};
            for (std::size_t k = 0; k < c.palette.size(); k += 13) {
                lows.push_back(c.palette[k] & 0xF8F8F8F8u);
                if (k > 0) {
                    std::uint32_t mid = 0;
                    for (int s : {24, 16, 8, 0})
                        mid |= ((((c.palette[k] >> s) & 0xFF) + ((c.palette[k - 1] >> s) & 0xFF)) / 2) << s;
                    lows.push_back(mid & 0xF8F8F8F8u);
                }
            }
            NearestColor::Keys keys;
            for (std::uint32_t low : lows) {
                const std::size_t first = keys.base.size();
                const std::size_t count = nearest.Narrow(low, keys);
                ASSERT_EQ(count % 16, 0u);
                ASSERT_GT(count, 0u);
                ASSERT_EQ(keys.base.size(), first + count);
                for (std::uint32_t within = 0; within < 4096; ++within) {
                    const std::uint32_t q = low | (within >> 9) << 24 | (within >> 6 & 7) << 16 |
                                            (within >> 3 & 7) << 8 | (within & 7);
                    ASSERT_EQ(nearest.FindAmong(keys, first, count, q), LinearNearest(c.palette, q))
                        << kernel.name << " " << c.name << " " << std::hex << q;
                }
            }
        }
    }
}

// A photograph's palette narrows each cell to a few entries: the lists
// hold far fewer keys than the palette. Worked by hand: of entries at
// red 0, 100 and 200, a cell of red 96 to 103 can be nearest only to the
// middle one (every other channel equal), and one of red 48 to 55 to the
// first two.
TEST(NearestColor, NarrowLeavesOutEntriesFartherThanAnotherEverywhere) {
    const std::vector<std::uint32_t> palette = {Argb(255, 0, 50, 50), Argb(255, 100, 50, 50), Argb(255, 200, 50, 50)};
    const NearestColor nearest(palette);
    if (!nearest.Narrows()) GTEST_SKIP() << "no keyed kernel";
    NearestColor::Keys keys;
    ASSERT_EQ(nearest.Narrow(Argb(248, 96, 48, 48), keys), 16u);
    EXPECT_EQ(keys.base[0] & 0xFF, 1);
    EXPECT_EQ(keys.base[1], INT32_MAX);  // padding
    keys = {};
    nearest.Narrow(Argb(248, 48, 48, 48), keys);
    EXPECT_EQ(keys.base[0] & 0xFF, 0);
    EXPECT_EQ(keys.base[1] & 0xFF, 1);
    EXPECT_EQ(keys.base[2], INT32_MAX);

    // Entry 0 lies 7 below the cell of (248, 96, 48, 48) on every channel,
    // entry 1 at its top corner: the cell's nearest colour to entry 0, its
    // low corner, is as far from it as from entry 1 (4 x 49), the farthest
    // colour from entry 1. There they tie, and entry 0 wins.
    const std::vector<std::uint32_t> tie = {Argb(241, 89, 41, 41), Argb(255, 103, 55, 55)};
    const NearestColor tied(tie);
    keys = {};
    ASSERT_EQ(tied.Narrow(Argb(248, 96, 48, 48), keys), 16u);
    EXPECT_EQ(tied.FindAmong(keys, 0, 16, Argb(248, 96, 48, 48)), 0);
    EXPECT_EQ(tied.FindAmong(keys, 0, 16, Argb(248, 96, 48, 49)), 1);
}

// The candidates of each cell, made as colours ask for them, give Find's
// answer for colours seen again and again, in cells met in any order, and
// fall back on Find where the palette is not keyed (more than 256 entries,
// or the plain kernel).
TEST(CellCandidates, AnswersAsFind) {
    for (const KernelCase& kernel : kKernels) {
        if (!NearestColor::Supported(kernel.kernel)) continue;
        for (const PaletteCase& c : Palettes()) {
            const NearestColor nearest(c.palette, kernel.kernel);
            CellCandidates candidates(nearest);
            const std::vector<std::uint32_t> queries = Queries(c.palette);
            for (int pass = 0; pass < 2; ++pass)
                for (std::uint32_t q : queries)
                    ASSERT_EQ(candidates.Find(q), LinearNearest(c.palette, q))
                        << kernel.name << " " << c.name << " " << std::hex << q;
        }
    }
}

}  // namespace
