// The cells' moments turned into cumulative sums.
#include "quantizer/cumulative_moments.h"

#include <algorithm>
#include <vector>

#include "platform/threads/parallel.h"

namespace pigmo::quantizer {

namespace {

constexpr int kSlice = kBlueStride;  // all alpha, red and green cells of one blue coordinate
// Cells of one slice handed to a task in the pass along blue.
constexpr int kLineChunk = 4096;

// cell = below + cell, field by field: the one addition every running sum
// makes. Fields are read and written one by one: a cell copied whole just
// after its fields were stored would read its count and squares back as one
// word from two narrower stores, which stalls the processor.
void AddBelow(CellMoments& cell, const CellMoments& below) {
    cell.alpha = below.alpha + cell.alpha;
    cell.red = below.red + cell.red;
    cell.green = below.green + cell.green;
    cell.blue = below.blue + cell.blue;
    cell.count = below.count + cell.count;
    cell.squares = below.squares + cell.squares;
}

// AddBelow where `below` is a running sum kept beside the table: both
// then hold the new value.
void AddCarried(CellMoments& cell, CellMoments& carried) {
    carried.alpha = carried.alpha + cell.alpha;
    carried.red = carried.red + cell.red;
    carried.green = carried.green + cell.green;
    carried.blue = carried.blue + cell.blue;
    carried.count = carried.count + cell.count;
    carried.squares = carried.squares + cell.squares;
    cell.alpha = carried.alpha;
    cell.red = carried.red;
    cell.green = carried.green;
    cell.blue = carried.blue;
    cell.count = carried.count;
    cell.squares = carried.squares;
}

// The running sum along blue for cells [first, last) of every slice of
// `sliceCells` cells: each cell then holds its line sum, the sum over the
// cells of its line at or below it.
void AccumulateLines(CellMoments* cells, int first, int last, int sliceCells = kSlice) {
    for (int blue = 1; blue <= 32; ++blue) {
        CellMoments* slice = cells + static_cast<std::size_t>(blue) * sliceCells;
        const CellMoments* before = slice - sliceCells;
        for (int j = first; j < last; ++j) AddBelow(slice[j], before[j]);
    }
}

// The running sums along green, then red, then alpha within one slice of
// line sums, which leaves every cell of it cumulative on all four axes.
// A slice of moments outgrows the caches, so each row of it is finished
// while it is at hand: its running sum along green is carried in a row of
// its own, since the sums along red and alpha must not see the row before.
void AccumulateSlice(CellMoments* slice) {
    std::vector<CellMoments> rowSums(kGreenStride, CellMoments{});
    for (int green = 1; green <= 32; ++green) {
        CellMoments* row = slice + green * kGreenStride;
        for (int j = 0; j < kGreenStride; ++j) AddCarried(row[j], rowSums[j]);
        for (int red = 1; red <= 32; ++red) {
            CellMoments* line = row + red * kRedStride;
            const CellMoments* below = line - kRedStride;
            for (int alpha = 0; alpha < kCellsPerAxis; ++alpha) AddBelow(line[alpha], below[alpha]);
        }
        for (int red = 1; red <= 32; ++red) {
            CellMoments* line = row + red * kRedStride;
            for (int alpha = 1; alpha <= 32; ++alpha) AddBelow(line[alpha], line[alpha - 1]);
        }
    }
}

// On one thread the table is walked once, a slice at a time, so that it
// stays in cache: the line sums are carried in a slice of their own, since
// the sums within a slice must not see the slice before.
void AccumulateInOnePass(CellMoments* cells) {
    std::vector<CellMoments> lineSums(kSlice, CellMoments{});
    for (int blue = 1; blue <= 32; ++blue) {
        CellMoments* slice = cells + static_cast<std::size_t>(blue) * kSlice;
        for (int j = 0; j < kSlice; ++j) AddCarried(slice[j], lineSums[j]);
        AccumulateSlice(slice);
    }
}

// The plane of alpha 255 alone: the running sums along blue, green and red
// of AccumulateInOnePass, in the same grouping, and none along alpha, which
// would add only the zeros of the planes below.
void AccumulateOpaquePlane(CellMoments* plane) {
    constexpr int kBlueStep = kGreenStride;  // cells of one blue coordinate in the plane
    constexpr int kGreenStep = kCellsPerAxis;
    AccumulateLines(plane, 0, kBlueStep, kBlueStep);
    for (int blue = 1; blue <= 32; ++blue) {
        CellMoments* slice = plane + blue * kBlueStep;
        CellMoments rowSums[kCellsPerAxis] = {};
        for (int green = 1; green <= 32; ++green) {
            CellMoments* row = slice + green * kGreenStep;
            for (int red = 0; red < kCellsPerAxis; ++red) AddCarried(row[red], rowSums[red]);
            for (int red = 1; red <= 32; ++red) AddBelow(row[red], row[red - 1]);
        }
    }
}

}  // namespace

// The cumulative sum is four running sums, one after the other: along blue
// (the line sum), then green (the row), then red (the plane), then alpha (the
// slice below). Each takes the previous value along its axis plus the value
// the sum before it left, so every value is formed by the same additions in
// the same grouping as a walk with alpha outermost and blue innermost, and
// even the float sums come out bit for bit the same.
//
// On several threads the sum along blue goes first over the whole table,
// split by cells of a slice; after it the slices no longer depend on each
// other, and each slice is finished by a task of its own.
void ComputeCumulativeMoments(CellHistogram& histogram, unsigned threads) {
    CellMoments* cells = histogram.cells.data();
    if (histogram.planes == CellPlanes::OpaqueOnly) {
        AccumulateOpaquePlane(cells);  // a thirty-third of the table: not worth a thread
        return;
    }
    if (threads <= 1) {
        AccumulateInOnePass(cells);
        return;
    }
    const std::size_t chunks = (kSlice + kLineChunk - 1) / kLineChunk;
    pigmo::RunTasks(chunks, threads, [cells](std::size_t chunk) {
        const int first = static_cast<int>(chunk) * kLineChunk;
        AccumulateLines(cells, first, std::min(kSlice, first + kLineChunk));
    });
    pigmo::RunTasks(32, threads, [cells](std::size_t slice) {
        AccumulateSlice(cells + (slice + 1) * std::size_t{kSlice});
    });
}

}  // namespace pigmo::quantizer
