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

#include "quantizer/nearest_color.h"
#include "test_pixels.h"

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
    {"portable", Kernel::Portable}, {"sse2", Kernel::Sse2}, {"avx2", Kernel::Avx2}, {"avx512", Kernel::Avx512},
    {"avx512 vnni", Kernel::Avx512Vnni}};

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

}  // namespace
