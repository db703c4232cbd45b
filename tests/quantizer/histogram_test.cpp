// The first stage: adjusted alpha, cell coordinates, the six tables, the
// same tables at any thread count, and the sources it cannot read.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <new>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quantizer/cell_histogram.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/histogram.h"
#include "quantizer/pixel_buckets.h"
#include "test_pixels.h"

using pigmo::quantizer::AdjustedAlpha;
using pigmo::quantizer::BuildHistogram;
using pigmo::quantizer::BuildOpaqueHistogram;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::CellIndex;
using pigmo::quantizer::CellMoments;
using pigmo::quantizer::CellPlanes;
using pigmo::quantizer::ChannelOffsets;
using pigmo::quantizer::ChannelOrder;
using pigmo::quantizer::ComputeCumulativeMoments;
using pigmo::quantizer::CountRows;
using pigmo::quantizer::kCellsPerPlane;
using pigmo::quantizer::kCellsPerTable;
using pigmo::quantizer::OccupiedOpaqueCells;
using pigmo::quantizer::PixelBuckets;
using pigmo::quantizer::PixelRows;
using pigmo::quantizer::PlanesFor;
using pigmo::quantizer::PrepareHistogram;
using pigmo::quantizer::ScannedPixel;
using pigmo::quantizer::ScanPixel;

namespace {

struct AlphaCase {
    int alpha;
    bool counted;  // at alphaThreshold 1
    int recorded;  // alpha in the packed pixel and the tables
    int coordinate;
};

// Worked by hand: A' = min(A + A mod 70, 255) for a counted A other than 255.
const AlphaCase kAlphaCases[] = {
    {0, false, 0, 1},      {1, false, 1, 1},      {2, true, 4, 1},       {70, true, 70, 9},
    {140, true, 140, 18},  {197, true, 254, 32},  {198, true, 255, 32},  {209, true, 255, 32},
    {210, true, 210, 27},  {232, true, 254, 32},  {233, true, 255, 32},  {250, true, 255, 32},
    {254, true, 255, 32},  {255, true, 255, 32},
};

TEST(AdjustedAlpha, SaturatesInsteadOfWrapping) {
    for (const AlphaCase& c : kAlphaCases) {
        if (!c.counted) continue;
        EXPECT_EQ(AdjustedAlpha(static_cast<std::uint8_t>(c.alpha)), c.recorded) << "alpha " << c.alpha;
    }
    EXPECT_EQ(AdjustedAlpha(100), 130);
}

std::uint32_t Scanned(std::uint32_t argb, int alphaThreshold, int* cell = nullptr, bool* counted = nullptr) {
    const std::uint8_t bgra[4] = {std::uint8_t(argb), std::uint8_t(argb >> 8), std::uint8_t(argb >> 16),
                                  std::uint8_t(argb >> 24)};
    const ScannedPixel p = ScanPixel(bgra, ChannelOffsets{2, 0}, alphaThreshold);
    if (cell) *cell = p.cell;
    if (counted) *counted = p.counted;
    return p.color;
}

// One pixel per alpha of the table, each in a red cell of its own, so every
// table entry can be read back for that pixel alone.
TEST(BuildHistogram, AlphaTableReachesScanAndTables) {
    std::vector<std::uint32_t> pixels;
    for (std::size_t k = 0; k < std::size(kAlphaCases); ++k)
        pixels.push_back(Argb(kAlphaCases[k].alpha, static_cast<int>(8 * k), 40, 200));
    const int width = static_cast<int>(pixels.size());
    CellHistogram data(width, 1);
    BuildHistogram(data, RowsOf(pixels, width, 1), 1);

    std::int32_t counted = 0;
    for (std::size_t k = 0; k < std::size(kAlphaCases); ++k) {
        const AlphaCase& c = kAlphaCases[k];
        const int red = static_cast<int>(8 * k);
        SCOPED_TRACE(c.alpha);
        const int i = CellIndex(c.coordinate, red / 8 + 1, 6, 26);
        int cell = -1;
        bool isCounted = false;
        EXPECT_EQ(Scanned(pixels[k], 1, &cell, &isCounted), Argb(c.recorded, red, 40, 200));
        EXPECT_EQ(cell, i);
        EXPECT_EQ(isCounted, c.counted);
        EXPECT_EQ(data.cells[i].count, c.counted ? 1 : 0);
        EXPECT_EQ(data.cells[i].alpha, c.counted ? c.recorded : 0);
        EXPECT_EQ(data.cells[i].red, c.counted ? red : 0);
        EXPECT_EQ(data.cells[i].green, c.counted ? 40 : 0);
        EXPECT_EQ(data.cells[i].blue, c.counted ? 200 : 0);
        const float squares = static_cast<float>(red * red + 1600 + c.recorded * c.recorded + 40000);
        EXPECT_EQ(data.cells[i].squares, c.counted ? squares : 0.0f);
        counted += c.counted;
    }
    std::int64_t total = 0;
    for (const CellMoments& cell : data.cells) total += cell.count;
    EXPECT_EQ(total, counted);
}

TEST(BuildHistogram, DialogThresholdDoesNotCountAlphaUpToTen) {
    const std::vector<std::uint32_t> pixels = {Argb(2, 9, 9, 9), Argb(10, 9, 9, 9), Argb(11, 9, 9, 9)};
    CellHistogram data(3, 1);
    BuildHistogram(data, RowsOf(pixels, 3, 1), 10);
    EXPECT_EQ(Scanned(pixels[0], 10), Argb(2, 9, 9, 9));
    EXPECT_EQ(Scanned(pixels[2], 10), Argb(22, 9, 9, 9));  // 11 + 11
    int cell = -1;
    bool counted = true;
    EXPECT_EQ(Scanned(pixels[1], 10, &cell, &counted), Argb(10, 9, 9, 9));
    EXPECT_EQ(cell, CellIndex(2, 2, 2, 2));  // own alpha 10 -> coordinate 2
    EXPECT_FALSE(counted);
    EXPECT_EQ(data.cells[CellIndex(1, 2, 2, 2)].count, 0);
    EXPECT_EQ(data.cells[CellIndex(2, 2, 2, 2)].count, 0);
    EXPECT_EQ(data.cells[CellIndex(3, 2, 2, 2)].count, 1);
}

TEST(BuildHistogram, OpaqueWhiteAndBlackCells) {
    const std::vector<std::uint32_t> pixels = {0xFFFFFFFFu, 0xFF000000u};
    CellHistogram data(2, 1);
    BuildHistogram(data, RowsOf(pixels, 2, 1), 1);
    int white = -1, black = -1;
    Scanned(0xFFFFFFFFu, 1, &white);
    Scanned(0xFF000000u, 1, &black);
    EXPECT_EQ(white, 33 * 33 * 33 * 33 - 1);
    EXPECT_EQ(black, 37091);
    EXPECT_EQ(data.cells[33 * 33 * 33 * 33 - 1].count, 1);
    EXPECT_EQ(data.cells[33 * 33 * 33 * 33 - 1].squares, 4.0f * 255 * 255);
    EXPECT_EQ(data.cells[37091].count, 1);
    EXPECT_EQ(data.cells[37091].squares, 65025.0f);
    EXPECT_EQ(data.cells[37091].alpha, 255);
    EXPECT_EQ(data.cells[37091].red, 0);
}

// Many pixels over few cells, so that each cell's float sum of squares
// passes 2^24 and rounds: it must come out as the plain float sum in scan
// order, whatever the thread count, and so must every other table.
// A few cells with thousands of pixels each, so that their float sums of
// squares round at nearly every addition, and some translucent pixels.
constexpr int kCrowdedWidth = 301, kCrowdedHeight = 207;
std::vector<std::uint32_t> CrowdedCells() {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> low(0, 23), alpha(0, 255);
    std::vector<std::uint32_t> pixels;
    for (int k = 0; k < kCrowdedWidth * kCrowdedHeight; ++k)
        pixels.push_back(Argb(alpha(rng) < 200 ? 255 : alpha(rng), 232 + low(rng), low(rng), 8 * (k % 4) + low(rng) % 8));
    return pixels;
}

TEST(BuildHistogram, SameMomentsAtAnyThreadCount) {
    const int width = kCrowdedWidth, height = kCrowdedHeight;
    const std::vector<std::uint32_t> pixels = CrowdedCells();
    const PixelRows source = RowsOf(pixels, width, height);

    std::vector<float> expected(kCellsPerTable, 0.0f);
    for (std::uint32_t c : pixels) {
        int cell = 0;
        bool counted = false;
        const std::uint32_t v = Scanned(c, 1, &cell, &counted);
        if (!counted) continue;
        const int a = int(v >> 24), r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        expected[cell] += static_cast<float>(a * a + r * r + g * g + b * b);
    }
    ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 16777216.0f * 4);

    CellHistogram one(width, height);
    BuildHistogram(one, source, 1, 1);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), one.cells.begin(),
                           [](float e, const CellMoments& cell) { return e == cell.squares; }));
    for (unsigned threads : {2u, 3u, 8u, 40u}) {
        SCOPED_TRACE(threads);
        CellHistogram many(width, height);
        BuildHistogram(many, source, 1, threads);
        EXPECT_TRUE(one.cells == many.cells);
    }
}

// Rows counted a run at a time, down the image, each run on its own thread
// count, give the moments of one pass: the float sums keep scan order.
TEST(CountRows, RunsDownTheImageGiveTheMomentsOfOnePass) {
    const std::vector<std::uint32_t> pixels = CrowdedCells();
    const PixelRows rows = RowsOf(pixels, kCrowdedWidth, kCrowdedHeight);
    CellHistogram whole(kCrowdedWidth, kCrowdedHeight);
    BuildHistogram(whole, rows, 1, 1);

    struct Run {
        std::uint32_t last;  // the run ends before this row
        unsigned threads;
    };
    const std::vector<std::vector<Run>> cases = {
        {{1, 1}, {64, 1}, {kCrowdedHeight, 1}},
        {{100, 1}, {kCrowdedHeight, 8}},
        {{0, 4}, {3, 3}, {150, 40}, {151, 1}, {kCrowdedHeight, 2}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        CellHistogram pieces(kCrowdedWidth, kCrowdedHeight);
        PrepareHistogram(pieces, 2);
        std::uint32_t first = 0;
        for (const Run& run : cases[k]) {
            CountRows(pieces, PixelRows{rows.Row(first), rows.step, rows.width, run.last - first, rows.order}, 1,
                      run.threads);
            first = run.last;
        }
        EXPECT_TRUE(whole.cells == pieces.cells);
    }
}

// Rows the stage cannot read (a source of another depth, one locked
// already, none at all: SourcePixels' tests) leave every cell zero.
TEST(BuildHistogram, UnreadableSourcesLeaveEverythingZero) {
    CellHistogram data(4, 4);
    BuildHistogram(data, UnreadableRows(4, 4), 1, 4);
    for (const CellMoments& cell : data.cells) ASSERT_EQ(cell, CellMoments{});
}

TEST(CellHistogram, SizesAndRefusals) {
    CellHistogram data(5, 3);
    EXPECT_EQ(data.pixelCount, 15);
    EXPECT_EQ(data.cells.size(), 1185921u);
    CellHistogram none(0, 7);
    EXPECT_EQ(none.pixelCount, 0);
    // 2^30 pixels, and 2^32 pixels whose 32-bit product would be 0.
    EXPECT_THROW(CellHistogram(1u << 15, 1u << 15), std::bad_alloc);
    EXPECT_THROW(CellHistogram(1u << 16, 1u << 16), std::bad_alloc);
    EXPECT_THROW(CellHistogram(0xFFFFFFFFu, 0xFFFFFFFFu), std::bad_alloc);
}

}  // namespace

// Rows of one alpha throughout but for the last pixel's: the table holds
// the opaque plane alone exactly when that pixel is not counted or lies in
// it, by the coordinates of the alpha table above; the last pixel is the
// one a band of any thread count reaches last.
TEST(PlanesFor, OpaquePlaneOnlyWhenEveryCountedPixelLiesInIt) {
    constexpr int kWidth = 70, kHeight = 9;
    for (const AlphaCase& c : kAlphaCases) {
        std::vector<std::uint32_t> pixels(kWidth * kHeight, Argb(255, 30, 60, 90));
        pixels.back() = Argb(c.alpha, 200, 10, 10);
        const PixelRows rows = RowsOf(pixels, kWidth, kHeight);
        const bool inPlane = !c.counted || c.coordinate == 32;
        for (unsigned threads : {1u, 4u}) {
            EXPECT_EQ(PlanesFor(rows, 1, threads), inPlane ? CellPlanes::OpaqueOnly : CellPlanes::All)
                << "alpha " << c.alpha << ", threads " << threads;
        }
    }
    EXPECT_EQ(PlanesFor(PixelRows{}, 1), CellPlanes::All);
}

// Counting into the opaque plane on a guess: refused exactly where
// PlanesFor finds a counted pixel outside it, the odd pixel last (the last
// lane of a vector, or of a row's short last block), or within a row past
// its first block of 1,024, at one thread (where the counting finds it)
// and at three; where taken, the moments of BuildHistogram into that plane.
TEST(BuildOpaqueHistogram, TakenExactlyWhereEveryCountedPixelLiesInThePlane) {
    constexpr int kHeight = 5;
    for (const AlphaCase& c : kAlphaCases)
        for (const int width : {1056, 1100})
            for (std::size_t at : {std::size_t(width) * kHeight - 1, std::size_t(2 * width + 1030)}) {
                std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * kHeight);
                for (std::size_t k = 0; k < pixels.size(); ++k)
                    pixels[k] = Argb(255, 30 + static_cast<int>(k % 50), 60, 90 + static_cast<int>(k % 7));
                pixels[at] = Argb(c.alpha, 200, 10, 10);
                const PixelRows rows = RowsOf(pixels, width, kHeight);
                const bool inPlane = !c.counted || c.coordinate == 32;
                CellHistogram expected(width, kHeight, CellPlanes::OpaqueOnly);
                if (inPlane) BuildHistogram(expected, rows, 1);
                for (unsigned threads : {1u, 3u}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "alpha " << c.alpha << ", pixel " << at << ", threads " << threads);
                    CellHistogram guessed(width, kHeight, CellPlanes::OpaqueOnly);
                    ASSERT_EQ(BuildOpaqueHistogram(guessed, rows, 1, threads), inPlane);
                    if (inPlane) {
                        EXPECT_TRUE(guessed.cells == expected.cells);
                    }
                }
            }
    // At the dialog's threshold alpha 10 is not counted, 11 is (as 22).
    for (const auto& [alpha, inPlane] : {std::pair{10, true}, std::pair{11, false}}) {
        std::vector<std::uint32_t> pixels(64, Argb(255, 1, 2, 3));
        pixels[40] = Argb(alpha, 1, 2, 3);
        CellHistogram guessed(64, 1, CellPlanes::OpaqueOnly);
        EXPECT_EQ(BuildOpaqueHistogram(guessed, RowsOf(pixels, 64, 1), 10), inPlane) << alpha;
    }
    CellHistogram unreadable(4, 4, CellPlanes::OpaqueOnly);
    EXPECT_FALSE(BuildOpaqueHistogram(unreadable, UnreadableRows(4, 4), 1));
}

// The opaque plane's occupied cells, counted in either kind of table: two
// colours of one cell, a third in another, one whose alpha adjusts into the
// plane (209 -> 255) and one that lies below it (140), and one not counted.
TEST(PlanesFor, OccupiedOpaqueCellsCountsThePlaneAlone) {
    const std::vector<std::uint32_t> pixels = {Argb(255, 8, 8, 8),    Argb(255, 9, 15, 10), Argb(255, 200, 8, 8),
                                               Argb(209, 100, 100, 100), Argb(140, 50, 50, 50), Argb(0, 1, 2, 3)};
    CellHistogram full(6, 1);
    BuildHistogram(full, RowsOf(pixels, 6, 1), 1, 1);
    EXPECT_EQ(OccupiedOpaqueCells(full), 3u);
    const std::vector<std::uint32_t> opaque(pixels.begin(), pixels.begin() + 4);
    CellHistogram plane(4, 1, CellPlanes::OpaqueOnly);
    BuildHistogram(plane, RowsOf(opaque, 4, 1), 1, 1);
    EXPECT_EQ(OccupiedOpaqueCells(plane), 3u);
}

// An image in the opaque plane counted and accumulated into that plane alone
// reads, at every cell of the full table, what the full table holds: the
// integer sums and the float squares bit for bit, at any thread count.
TEST(PlanesFor, OpaquePlaneReadsAsTheFullTable) {
    constexpr int kWidth = 400, kHeight = 300;
    std::mt19937 rng(3);
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    // Colours in few cells, so that sums pass 2^24 and their order shows;
    // alphas that adjust into the plane, and some not counted at all.
    const int alphas[] = {255, 255, 255, 250, 233, 209, 198, 1, 0};
    for (auto& p : pixels)
        p = Argb(alphas[rng() % std::size(alphas)], 100 + static_cast<int>(rng() % 40), static_cast<int>(rng() % 256),
                 200 + static_cast<int>(rng() % 30));
    const PixelRows rows = RowsOf(pixels, kWidth, kHeight);
    ASSERT_EQ(PlanesFor(rows, 1, 3), CellPlanes::OpaqueOnly);

    CellHistogram full(kWidth, kHeight);
    BuildHistogram(full, rows, 1, 1);
    ComputeCumulativeMoments(full, 1);
    ASSERT_GT(full.At(CellIndex(32, 32, 32, 32)).squares, 16777216.0f * 64);
    for (unsigned threads : {1u, 2u, 7u}) {
        SCOPED_TRACE(threads);
        CellHistogram plane(kWidth, kHeight, CellPlanes::OpaqueOnly);
        EXPECT_EQ(plane.cells.size(), std::size_t{kCellsPerPlane});
        BuildHistogram(plane, rows, 1, threads);
        ComputeCumulativeMoments(plane, threads);
        for (int cell = 0; cell < kCellsPerTable; ++cell) {
            const CellMoments& expected = full.cells[static_cast<std::size_t>(cell)];
            const CellMoments& read = plane.At(cell);
            ASSERT_EQ(read, expected) << "cell " << cell;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(read.squares), std::bit_cast<std::uint32_t>(expected.squares));
        }
    }
}

namespace {

// Buckets kept from one image to the next, whatever their sizes and thread
// counts, give every image the moments of buckets of its own; and a small
// image after a large one leaves them holding less.
TEST(BuildHistogram, KeptBucketsGiveTheMomentsOfFreshOnes) {
    std::mt19937 rng(11);
    std::vector<std::uint32_t> opaque(640 * 480);
    for (auto& p : opaque) p = Argb(255, static_cast<int>(rng() % 256), 60 + static_cast<int>(rng() % 50), 7);
    const std::vector<std::uint32_t> crowded = CrowdedCells();
    const std::vector<std::uint32_t> small(17 * 3, Argb(200, 1, 2, 3));
    struct Step {
        const std::vector<std::uint32_t>& pixels;
        int width, height;
        CellPlanes planes;
        unsigned threads;
    };
    const Step steps[] = {
        {opaque, 640, 480, CellPlanes::OpaqueOnly, 7}, {crowded, kCrowdedWidth, kCrowdedHeight, CellPlanes::All, 3},
        {small, 17, 3, CellPlanes::All, 2},            {opaque, 640, 480, CellPlanes::OpaqueOnly, 2},
        {crowded, kCrowdedWidth, kCrowdedHeight, CellPlanes::All, 16},
    };
    PixelBuckets kept;
    std::size_t heldBefore = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.width) + " x " + std::to_string(step.height) + ", " +
                     std::to_string(step.threads) + " threads");
        const PixelRows rows = RowsOf(step.pixels, step.width, step.height);
        CellHistogram alone(step.width, step.height, step.planes);
        BuildHistogram(alone, rows, 1, 1);
        CellHistogram reused(step.width, step.height, step.planes);
        BuildHistogram(reused, rows, 1, step.threads, nullptr, &kept);
        EXPECT_TRUE(alone.cells == reused.cells);
        if (&step.pixels == &small) {
            EXPECT_LT(kept.HeldBytes(), heldBefore);
        }
        heldBefore = kept.HeldBytes();
    }
}

// Past the pixels the buckets take at once, the rows are sorted a part at a
// time: each cell's sums still take the pixels in scan order.
TEST(BuildHistogram, AnImageSortedInPartsGivesTheMomentsOfOnePass) {
    constexpr int kWidth = 4100, kHeight = 4100;  // a little over 2^24 pixels
    std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kHeight);
    std::mt19937 rng(5);
    for (auto& p : pixels) p = Argb(255, 40 + static_cast<int>(rng() % 24), static_cast<int>(rng() % 16), 250);
    const PixelRows rows = RowsOf(pixels, kWidth, kHeight);
    CellHistogram one(kWidth, kHeight, CellPlanes::OpaqueOnly);
    BuildHistogram(one, rows, 1, 1);
    CellHistogram many(kWidth, kHeight, CellPlanes::OpaqueOnly);
    BuildHistogram(many, rows, 1, 4);
    EXPECT_TRUE(one.cells == many.cells);
}

// The words of each bucket come back in the order they went in, across
// pieces, from bands written at once; uncounted words are left out.
TEST(PixelBuckets, EachBucketKeepsItsWordsInOrder) {
    constexpr std::size_t kBands = 3, kOwners = 4, kWords = 3 * PixelBuckets::kPieceWords + 5;
    PixelBuckets buckets;
    buckets.Prepare(std::vector<std::size_t>(kBands, kWords), kOwners);
    auto wordOf = [](std::size_t band, std::size_t k) { return static_cast<std::uint32_t>(band << 24 | k); };
    auto ownerOf = [](std::size_t k) { return k % 7 % kOwners; };  // owner 0 takes more than the others
    std::vector<std::thread> writers;
    for (std::size_t band = 0; band < kBands; ++band)
        writers.emplace_back([&, band] {
            PixelBuckets::Writer writer(buckets, band);
            for (std::size_t k = 0; k < kWords; ++k) writer.Add(ownerOf(k), wordOf(band, k), k % 3 != 0);
        });
    for (std::thread& writer : writers) writer.join();
    for (std::size_t band = 0; band < kBands; ++band)
        for (std::size_t owner = 0; owner < kOwners; ++owner) {
            std::vector<std::uint32_t> expected, got;
            for (std::size_t k = 0; k < kWords; ++k)
                if (ownerOf(k) == owner && k % 3 != 0) expected.push_back(wordOf(band, k));
            buckets.ForEach(band, owner, [&](const std::uint32_t* words, std::size_t n) {
                got.insert(got.end(), words, words + n);
            });
            EXPECT_EQ(got, expected) << "band " << band << ", owner " << owner;
        }
}

// The table of every cell counted from the rules alone, a pixel at a time
// in scan order.
std::vector<CellMoments> CountedByHand(const std::vector<std::uint32_t>& argb, int alphaThreshold) {
    std::vector<CellMoments> cells(kCellsPerTable, CellMoments{});
    for (std::uint32_t c : argb) {
        const int a = static_cast<int>(c >> 24);
        if (a <= alphaThreshold) continue;
        const int A = a == 255 ? 255 : std::min(255, a + a % 70);
        const int r = static_cast<int>(c >> 16 & 0xFF), g = static_cast<int>(c >> 8 & 0xFF);
        const int b = static_cast<int>(c & 0xFF);
        CellMoments& cell = cells[static_cast<std::size_t>(A / 8 + 1 + 33 * (r / 8 + 1) + 1089 * (g / 8 + 1) +
                                                           35937 * (b / 8 + 1))];
        cell.count += 1;
        cell.alpha += A;
        cell.red += r;
        cell.green += g;
        cell.blue += b;
        cell.squares += static_cast<float>(r * r + g * g + A * A + b * b);
    }
    return cells;
}

// The same pixels as rows of RGBA bytes, `pad` bytes past each row.
std::vector<std::uint8_t> RgbaRows(const std::vector<std::uint32_t>& argb, int width, int pad) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < argb.size(); ++k) {
        const std::uint32_t c = argb[k];
        bytes.insert(bytes.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(c >> 24)});
        if ((k + 1) % static_cast<std::size_t>(width) == 0) bytes.insert(bytes.end(), static_cast<std::size_t>(pad), 0xEE);
    }
    return bytes;
}

struct TranslucentCase {
    const char* name;
    int width, height, alphaThreshold;
    std::vector<std::uint32_t> (*draw)(int width, int height, int alphaThreshold);
};

// Few cells, so that their float sums round; a cell's run carried from one
// row's last pixels into the next row's first ones.
std::vector<std::uint32_t> RunsOverRowEnds(int width, int height, int) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool edge = x >= width - 3 || x < 2;
            pixels.push_back(edge ? Argb(150, 200, 201, 202) : Argb(100 + (x / 5) % 3, 100 + x % 4, 60, 61 + y % 2));
        }
    return pixels;
}

// Alphas just below, at and above the threshold, and 255, in runs of one
// colour that the uncounted ones cut, and runs of uncounted pixels.
std::vector<std::uint32_t> AroundTheThreshold(int width, int height, int alphaThreshold) {
    const int alphas[] = {alphaThreshold - 1, alphaThreshold, alphaThreshold + 1, alphaThreshold + 2, 255, 254};
    std::mt19937 rng(9);
    std::vector<std::uint32_t> pixels;
    int alpha = 255;
    for (int k = 0; k < width * height; ++k) {
        if (rng() % 3 == 0) alpha = std::max(0, alphas[rng() % std::size(alphas)]);
        pixels.push_back(Argb(alpha, 30 + static_cast<int>(rng() % 9), 70, 250));
    }
    return pixels;
}

// Every pixel in a cell of its own, none seen twice.
std::vector<std::uint32_t> CellsHitOnce(int width, int height, int) {
    std::vector<std::uint32_t> pixels;
    for (int k = 0; k < width * height; ++k)
        pixels.push_back(Argb(8 * (k % 31) + 8, 8 * (k / 31 % 32), 8 * (k / 992 % 32), 8 * (k / 31744 % 32)));
    return pixels;
}

// A smooth ramp of colour and alpha with grain: runs of a few pixels, as a
// translucent photograph has them.
std::vector<std::uint32_t> GrainyRamp(int width, int height, int) {
    std::mt19937 rng(4);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int grain = static_cast<int>(rng() % 7);
            pixels.push_back(Argb(255 - 250 * x / width, 60 + grain + y % 9, 120 + grain, 200 - 3 * grain));
        }
    return pixels;
}

// The table of every cell, counted at one thread (by runs of one cell,
// where the processor has them) and at three, in one pass and in two runs
// of rows, from BGRA rows and padded RGBA rows: the moments counted by
// hand, the float sums bit for bit. Widths about the sixteen pixels of a
// vector and the blocks of 1,024.
TEST(BuildHistogram, TranslucentTableAsCountedByHand) {
    const TranslucentCase cases[] = {
        {"row ends", 17, 300, 1, RunsOverRowEnds},     {"row ends, wide", 1029, 20, 10, RunsOverRowEnds},
        {"threshold 1", 1000, 30, 1, AroundTheThreshold}, {"threshold 10", 1025, 31, 10, AroundTheThreshold},
        {"cells once", 1024, 40, 1, CellsHitOnce},     {"one column", 1, 700, 1, GrainyRamp},
        {"ramp", 2063, 33, 1, GrainyRamp},             {"ramp, sixteen", 16, 129, 10, GrainyRamp},
    };
    for (const TranslucentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> pixels = c.draw(c.width, c.height, c.alphaThreshold);
        const std::vector<CellMoments> expected = CountedByHand(pixels, c.alphaThreshold);
        const std::vector<std::uint8_t> rgba = RgbaRows(pixels, c.width, 12);
        const PixelRows layouts[] = {
            RowsOf(pixels, c.width, c.height),
            PixelRows{rgba.data(), 4 * c.width + 12, static_cast<std::uint32_t>(c.width),
                      static_cast<std::uint32_t>(c.height), ChannelOrder::Rgba},
        };
        for (const PixelRows& rows : layouts)
            for (unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(threads);
                CellHistogram whole(rows.width, rows.height);
                BuildHistogram(whole, rows, c.alphaThreshold, threads);
                CellHistogram pieces(rows.width, rows.height);
                PrepareHistogram(pieces, threads);
                const std::uint32_t cut = rows.height / 3;
                CountRows(pieces, PixelRows{rows.first, rows.step, rows.width, cut, rows.order}, c.alphaThreshold,
                          threads);
                CountRows(pieces, PixelRows{rows.Row(cut), rows.step, rows.width, rows.height - cut, rows.order},
                          c.alphaThreshold, threads);
                for (std::size_t cell = 0; cell < expected.size(); ++cell) {
                    ASSERT_EQ(whole.cells[cell], expected[cell]) << "cell " << cell;
                    ASSERT_EQ(pieces.cells[cell], expected[cell]) << "cell " << cell;
                }
            }
    }
}

}  // namespace
