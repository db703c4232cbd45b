// Counting the pixels into the histogram: each pixel's moments added into
// its cell, in scan order within each cell.
#include "quantizer/histogram.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/memory/page_sizes.h"
#include "platform/threads/parallel.h"
#include "platform/threads/stage_trace.h"
#include "quantizer/opaque_runs.h"
#include "quantizer/owner_scatter.h"
#include "quantizer/pixel_buckets.h"
#include "quantizer/row_reader.h"
#include "quantizer/scanned_pixel.h"

namespace pigmo::quantizer {

namespace {

// Rows sampled to weigh the keys when the work is split.
constexpr std::uint32_t kSampledRowStep = 64;
// Owners are marked in a byte.
constexpr unsigned kMaxTasks = 255;
constexpr std::size_t kRowsPerBand = 32;
// Pixels sorted into buckets at once, 64 MB of them: a photograph's in one
// go, a larger image's a part of its rows at a time, so that the buckets
// stay within the memory a program may take for each pixel.
constexpr std::uint64_t kMostBucketedPixels = std::uint64_t{1} << 24;

std::uint32_t LoadFour(const std::uint8_t* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void CountPixel(CellMoments& cell, std::uint32_t color) {
    const int alpha = static_cast<int>(color >> 24);
    const int red = static_cast<int>(color >> 16 & 0xFF);
    const int green = static_cast<int>(color >> 8 & 0xFF);
    const int blue = static_cast<int>(color & 0xFF);
    cell.count += 1;
    cell.alpha += alpha;
    cell.red += red;
    cell.green += green;
    cell.blue += blue;
    const int squares = red * red + green * green + alpha * alpha + blue * blue;
    cell.squares += static_cast<float>(squares);
}

// Counted pixels gathered in scan order and counted a batch at a time. The
// cells of a batch are fetched as the pixels arrive, so that where the
// colours scatter over the histogram the cache misses overlap instead of
// waiting one after the other; the counting itself keeps the scan order.
class CountBatch {
public:
    CountBatch(CellHistogram& histogram, ChannelOffsets at)
        : cells_(histogram.cells.data()), opaqueOnly_(histogram.planes == CellPlanes::OpaqueOnly), at_(at) {}
    CountBatch(const CountBatch&) = delete;
    CountBatch& operator=(const CountBatch&) = delete;
    ~CountBatch() { Flush(); }

    void Add(const std::uint8_t* pixel, int alphaThreshold) {
        const ScannedPixel p = ScanPixel(pixel, at_, alphaThreshold);
        if (!p.counted) return;
        // A table of the opaque plane alone is given only opaque pixels.
        const int slot = opaqueOnly_ ? p.cell / kCellsPerAxis : p.cell;
        // The opaque plane's 1.4 MB stay in the processor's caches: there a
        // prefetch costs more than the misses it would spare, and the pixel
        // is counted at once (photographs 4 to 7 % faster at one thread
        // than through the batch).
        if (opaqueOnly_) {
            CountPixel(cells_[slot], p.color);
            return;
        }
        const char* cell = reinterpret_cast<const char*>(cells_ + slot);
        __builtin_prefetch(cell, 1);
        __builtin_prefetch(cell + sizeof(CellMoments) - 1, 1);  // a cell may straddle two lines
        pending_[size_++] = {slot, p.color};
        if (size_ == kSize) Flush();
    }

    void Flush() {
        for (int i = 0; i < size_; ++i) CountPixel(cells_[pending_[i].cell], pending_[i].color);
        size_ = 0;
    }

private:
    static constexpr int kSize = 64;
    struct Pending {
        int cell;  // its slot in the table
        std::uint32_t color;
    };
    CellMoments* cells_;
    bool opaqueOnly_;
    ChannelOffsets at_;
    Pending pending_[kSize];
    int size_ = 0;
};

void CountAll(CellHistogram& histogram, const PixelRows& pixels, int alphaThreshold, pigmo::JobProgress* progress) {
    if (CountsByRuns()) {
        if (!progress) {
            CountByRuns(histogram.cells.data(), histogram.planes, pixels, alphaThreshold);
            return;
        }
        // Band by band, each continuing the sums where the last left them.
        for (std::uint32_t y = 0; y < pixels.height; y += kRowsPerBand) {
            PixelRows band = pixels;
            band.first = pixels.Row(y);
            band.height = std::min<std::uint32_t>(kRowsPerBand, pixels.height - y);
            CountByRuns(histogram.cells.data(), histogram.planes, band, alphaThreshold);
            if (progress->Advance(band.height)) return;
        }
        return;
    }
    CountBatch batch(histogram, OffsetsOf(pixels));
    RowReader rows(pixels);
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        const std::uint8_t* row = rows.Row(y);
        for (std::uint32_t x = 0; x < pixels.width; ++x) batch.Add(row + 4 * std::size_t{x}, alphaThreshold);
        if (progress && (y + 1) % kRowsPerBand == 0 && progress->Advance(kRowsPerBand)) return;
    }
}

// The task that owns each key: keys in runs of about equal weight, judged
// from a sample of rows, one run a task. Where the runs end changes no
// table, only how the work is shared. Gives the number of tasks.
std::size_t AssignKeys(const PixelRows& pixels, unsigned tasks, std::vector<std::uint8_t>& owner) {
    const ChannelOffsets at = OffsetsOf(pixels);
    std::vector<std::uint64_t> weight(kOwnerKeys, 0);
    std::uint64_t total = 0;
    RowReader rows(pixels);
    for (std::uint32_t y = 0; y < pixels.height; y += kSampledRowStep) {
        const std::uint8_t* row = rows.Row(y);
        for (std::uint32_t x = 0; x < pixels.width; ++x) ++weight[OwnerKey(row + 4 * std::size_t{x}, at)];
        total += pixels.width;
    }
    owner.assign(kOwnerKeys, 0);
    std::uint8_t task = 0;
    std::uint64_t sum = 0;
    for (int key = 0; key < kOwnerKeys; ++key) {
        owner[key] = task;
        sum += weight[key];
        if (sum > 0 && task + 1u < tasks && sum >= total * (task + 1u) / tasks) ++task;
    }
    return std::size_t{owner[kOwnerKeys - 1]} + 1;
}

// Counts one task's bucket of one band: its pixels in scan order, side by
// side. Where AVX-512 runs they are counted by runs of one cell into
// `runs`, the histogram's cells; otherwise each goes through the batch.
void CountBucket(const PixelBuckets& buckets, std::size_t band, std::size_t task, CountBatch& batch,
                 CellMoments* runs, CellPlanes planes, ChannelOffsets at, int alphaThreshold) {
    buckets.ForEach(band, task, [&](const std::uint32_t* words, std::size_t count) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(words);
        if (runs) {
            CountByRuns(runs, planes, bytes, count, at, alphaThreshold);
            return;
        }
        for (std::size_t i = 0; i < count; ++i) batch.Add(bytes + 4 * i, alphaThreshold);
    });
}

// Every page of the moments is written before the run ends; giving them
// their memory first, spread over the threads, spares each page a second
// fault when its first read is followed by a write.
void PopulateMoments(CellHistogram& histogram, unsigned threads, pigmo::JobProgress* progress) {
    constexpr std::size_t kChunk = kHugePageBytes;
    auto* start = reinterpret_cast<unsigned char*>(histogram.cells.data());
    const std::size_t bytes = histogram.cells.size() * sizeof(CellMoments);
    if (reinterpret_cast<std::uintptr_t>(start) % kPageBytes != 0) return;  // small, from the heap
    pigmo::RunTasks((bytes + kChunk - 1) / kChunk, threads, [&](std::size_t chunk) {
        if (progress && progress->Advance(0)) return;
        const std::size_t at = chunk * kChunk;
        PopulateFreshPages(start + at, std::min(kChunk, bytes - at));
    });
}

// Whether every pixel of the rows [first, last) is either not counted or
// counted in the opaque plane, as `inPlane` says of each alpha value. Most
// such images are opaque throughout: their blocks of pixels are let through
// by one test of all their alpha bytes at once.
bool InOpaquePlane(const PixelRows& pixels, std::uint32_t first, std::uint32_t last, const bool (&inPlane)[256]) {
    constexpr std::uint32_t kBlock = 64;
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = pixels.Row(y);
        for (std::uint32_t x = 0; x < pixels.width; x += kBlock) {
            const std::uint32_t end = std::min(pixels.width, x + kBlock);
            // Alpha is the high byte of each pixel's little-endian word.
            std::uint32_t all = 0xFFFFFFFFu;
            for (std::uint32_t k = x; k < end; ++k) all &= LoadFour(row + 4 * std::size_t{k});
            if (all >> 24 == 0xFF) continue;
            for (std::uint32_t k = x; k < end; ++k)
                if (!inPlane[row[4 * std::size_t{k} + 3]]) return false;
        }
    }
    return true;
}

// The rows counted by the tasks that own their cells: first sorted into
// buckets by owner, band by band, then each owner's buckets counted in the
// order of the bands.
void CountByOwners(CellHistogram& histogram, const PixelRows& pixels, int alphaThreshold, unsigned threads,
                   pigmo::JobProgress* progress, const std::vector<std::uint8_t>& keyOwner, std::size_t tasks,
                   PixelBuckets& buckets) {
    const bool byRuns = CountsByRuns();
    const ChannelOffsets at = OffsetsOf(pixels);
    const std::uint32_t height = pixels.height;
    // Twice as many bands as threads, so that a thread that starts late
    // leaves its share of the sorting to the others.
    const std::size_t bands = std::min<std::size_t>(std::size_t{2} * threads, height);
    auto bandRows = [height, bands](std::size_t band) {
        return std::pair{static_cast<std::uint32_t>(height * band / bands),
                         static_cast<std::uint32_t>(height * (band + 1) / bands)};
    };
    std::vector<std::size_t> bandPixels;
    for (std::size_t band = 0; band < bands; ++band) {
        const auto [first, last] = bandRows(band);
        bandPixels.push_back(std::size_t{last - first} * pixels.width);
    }
    buckets.Prepare(bandPixels, tasks);
    pigmo::StageSpan sorting("histogram sorting");
    pigmo::RunTasks(bands, threads, [&](std::size_t band) {
        if (progress && progress->Advance(0)) return;
        const auto [first, last] = bandRows(band);
        PixelBuckets::Writer bucket(buckets, band);
        ScatterToOwners(pixels, first, last, keyOwner.data(), alphaThreshold, bucket);
    });
    sorting.End();
    if (progress && progress->Stopped()) return;
    const pigmo::StageSpan counting("histogram counting");
    pigmo::RunTasks(tasks, threads, [&](std::size_t task) {
        CountBatch batch(histogram, at);
        CellMoments* const runs = byRuns ? histogram.cells.data() : nullptr;
        for (std::size_t band = 0; band < bands; ++band) {
            // Every task reads every band: each band's rows are reported
            // once, by one of them.
            const auto [first, last] = bandRows(band);
            if (progress && progress->Advance(band % tasks == task ? last - first : 0)) return;
            CountBucket(buckets, band, task, batch, runs, histogram.planes, at, alphaThreshold);
        }
    });
}

}  // namespace

CellPlanes PlanesFor(const PixelRows& pixels, int alphaThreshold, unsigned threads) {
    if (!pixels.Readable()) return CellPlanes::All;
    if (pixels.order == ChannelOrder::Rgb) return CellPlanes::OpaqueOnly;  // every pixel's alpha is 255
    bool inPlane[256];
    for (int alpha = 0; alpha < 256; ++alpha)
        inPlane[alpha] = alpha <= alphaThreshold ||
                         CellCoordinate(AdjustedAlpha(static_cast<std::uint8_t>(alpha))) == kOpaqueAlphaCoordinate;
    const std::uint32_t height = pixels.height;
    const std::size_t bands = std::min<std::size_t>(threads < 1 ? 1 : threads, height < 1 ? 1 : height);
    std::atomic<bool> outside{false};
    pigmo::RunTasks(bands, threads, [&](std::size_t band) {
        if (outside.load(std::memory_order_relaxed)) return;
        const auto first = static_cast<std::uint32_t>(height * band / bands);
        const auto last = static_cast<std::uint32_t>(height * (band + 1) / bands);
        if (!InOpaquePlane(pixels, first, last, inPlane)) outside.store(true, std::memory_order_relaxed);
    });
    return outside.load() ? CellPlanes::All : CellPlanes::OpaqueOnly;
}

// Each cell's float sum of squares must take its addends in scan order, so
// the work is split by cells, not by pixels: each task owns a range of keys,
// so a range of cells, and counts the pixels of its cells in scan order.
// To spare every task a walk over the whole image, a first pass over bands
// of rows sorts the counted pixels into buckets by their owner, band by
// band; each owner then reads its buckets in the order of the bands.
void BuildHistogram(CellHistogram& histogram, const PixelRows& pixels, int alphaThreshold, unsigned threads,
                    pigmo::JobProgress* progress, PixelBuckets* buckets) {
    if (!pixels.Readable() || pixels.PixelCount() > static_cast<std::uint64_t>(histogram.pixelCount)) return;
    PrepareHistogram(histogram, threads, progress);
    CountRows(histogram, pixels, alphaThreshold, threads, progress, buckets);
}

// On one thread the counting by runs finds its pixels' alpha anyway, and
// the test of the plane rides on it: opaque photographs are spared a pass
// of 2 to 3 ms over their pixels; a picture whose first translucent pixel
// comes late is counted up to there for nothing.
bool BuildOpaqueHistogram(CellHistogram& histogram, const PixelRows& pixels, int alphaThreshold, unsigned threads,
                          pigmo::JobProgress* progress, PixelBuckets* buckets) {
    if (!pixels.Readable()) return false;
    if (threads <= 1 && !progress && CountsByRuns() &&
        pixels.PixelCount() <= static_cast<std::uint64_t>(histogram.pixelCount)) {
        PrepareHistogram(histogram, threads);
        return CountByRuns(histogram.cells.data(), CellPlanes::OpaqueOnly, pixels, alphaThreshold);
    }
    if (PlanesFor(pixels, alphaThreshold, threads) != CellPlanes::OpaqueOnly) return false;
    BuildHistogram(histogram, pixels, alphaThreshold, threads, progress, buckets);
    return true;
}

void PrepareHistogram(CellHistogram& histogram, unsigned threads, pigmo::JobProgress* progress) {
    PopulateMoments(histogram, threads, progress);
}

// Each run continues every cell's sums where the runs above it left them,
// so that a float sum still takes its addends in scan order.
void CountRows(CellHistogram& histogram, const PixelRows& pixels, int alphaThreshold, unsigned threads,
               pigmo::JobProgress* progress, PixelBuckets* kept) {
    if (!pixels.Readable() || pixels.PixelCount() > static_cast<std::uint64_t>(histogram.pixelCount)) return;
    if (threads <= 1) {
        CountAll(histogram, pixels, alphaThreshold, progress);
        return;
    }
    std::vector<std::uint8_t> keyOwner;
    const std::size_t tasks = AssignKeys(pixels, threads < kMaxTasks ? threads : kMaxTasks, keyOwner);
    std::optional<PixelBuckets> own;
    PixelBuckets& buckets = kept ? *kept : own.emplace();
    const std::uint32_t rowsAtOnce =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kMostBucketedPixels / std::max(1u, pixels.width)));
    for (std::uint32_t y = 0; y < pixels.height; y += rowsAtOnce) {
        PixelRows part = pixels;
        part.first = pixels.Row(y);
        part.height = std::min(rowsAtOnce, pixels.height - y);
        CountByOwners(histogram, part, alphaThreshold, threads, progress, keyOwner, tasks, buckets);
        if (progress && progress->Stopped()) return;
    }
}

}  // namespace pigmo::quantizer
