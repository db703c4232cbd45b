// The nearest-colour search against a plain linear scan with the lowest
// index winning ties, on palettes built to produce ties and crowded cells.
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/nearest_color.h"
#include "test_bitmaps.h"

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

struct PaletteCase {
    const char* name;
    std::vector<std::uint32_t> palette;
};

std::vector<PaletteCase> Palettes() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> any;
    std::vector<PaletteCase> cases;

    std::vector<std::uint32_t> random(255);
    for (auto& c : random) c = any(rng);
    cases.push_back({"random", random});

    // Repeated colours and colours on a coarse lattice: many exact ties.
    std::vector<std::uint32_t> lattice;
    for (int k = 0; k < 255; ++k) lattice.push_back(Argb(255, (k % 5) * 60, (k / 5 % 5) * 60, (k / 25) * 24));
    cases.push_back({"lattice_with_repeats", lattice});

    // Every entry inside a few cells: long candidate lists, the sorted fallback.
    std::vector<std::uint32_t> crowded;
    std::uniform_int_distribution<int> near(100, 115);
    for (int k = 0; k < 255; ++k) crowded.push_back(Argb(near(rng), near(rng), near(rng), near(rng)));
    cases.push_back({"crowded", crowded});

    cases.push_back({"single", {Argb(255, 1, 2, 3)}});
    cases.push_back({"two_equal", {Argb(9, 9, 9, 9), Argb(9, 9, 9, 9)}});
    return cases;
}

TEST(NearestColor, AgreesWithTheLinearScan) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::uint32_t> any;
    for (const PaletteCase& c : Palettes()) {
        const NearestColor nearest(c.palette);
        std::vector<std::uint32_t> queries(c.palette.begin(), c.palette.end());
        for (int i = 0; i < 40000; ++i) queries.push_back(any(rng));
        // Midpoints between entries, where distances tie.
        for (std::size_t k = 1; k < c.palette.size(); ++k) {
            std::uint32_t mid = 0;
            for (int s : {24, 16, 8, 0})
                mid |= ((((c.palette[k] >> s) & 0xFF) + ((c.palette[k - 1] >> s) & 0xFF)) / 2) << s;
            queries.push_back(mid);
        }
        for (std::uint32_t q : queries) ASSERT_EQ(nearest.Find(q), LinearNearest(c.palette, q)) << c.name << " " << q;
    }
}

}  // namespace
