// The quantizer's one entry: the stages run over the caller's rows.
#include "quantizer/quantize_rows.h"

#include <optional>

#include "quantizer/box_palette.h"
#include "quantizer/box_splitting.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/dithering.h"
#include "quantizer/histogram.h"
#include "quantizer/occupied_cells.h"
#include "quantizer/palette_refinement.h"
#include "quantizer/pixel_mapping.h"
#include "quantizer/quantizer_scratch.h"
#include "platform/threads/stage_trace.h"

namespace pigmo::quantizer {

namespace {

// Below this many pixels a second thread costs more to start than it
// spares: one thread maps about that many pixels in the time it takes.
constexpr std::uint64_t kPixelsPerThread = std::uint64_t{1} << 16;

// Up to this many occupied cells the box sums come from the list of cells.
// A sum then walks the cells of its box, and a cumulative square reads a
// small table per alpha plane: for an icon's few hundred cells far less
// than clearing and accumulating the table of every cell. Measured at one
// thread, noise of 128 x 128 pixels, every one its own cell, takes 9 ms
// through the list against 22 through the table; at 32,768 cells the list
// still wins, but an image past that many then pays for a longer scan
// before it falls back (noise of 362 x 362: 31 ms against 29). Larger
// images are not tried: their colours fill the list after a few rows.
constexpr std::size_t kMostOccupiedCells = 16384;
constexpr std::uint64_t kMostPixelsForOccupiedCells = std::uint64_t{1} << 22;
// An opaque image counts into the opaque plane alone, 1.4 MB, where the
// list's cost per pixel (a lookup at every change of cell) is higher: past
// this many pixels the table wins. Measured on a photograph scaled down, at
// one thread: 362 x 362 7.5 ms through the list against 7.7, 640 x 480 14.4
// against 13.4, 2048 x 1536 98.6 against 79.1; at 15 threads, where the
// table's counting is shared and the list's is not, 57.9 against 29.8.
constexpr std::uint64_t kMostOpaquePixelsForOccupiedCells = std::uint64_t{1} << 17;

// The shares of a run the stages take, as its progress reports them: the
// histogram and the mapping walk every pixel, the stages between them work
// on the fixed tables in a few tens of milliseconds. The dithering, on one
// thread, maps every pixel again, slower than the mapping did.
constexpr double kHistogramEnd = 0.45;
constexpr double kMappingStart = 0.5;
constexpr double kDitheringStart = 0.65;

bool Stopped(const QuantizerSettings& settings) { return settings.progress && settings.progress->Stopped(); }

unsigned ThreadsFor(std::uint64_t pixelCount, unsigned threads) {
    const std::uint64_t useful = pixelCount / kPixelsPerThread + 1;
    return threads < 1 ? 1 : static_cast<unsigned>(useful < threads ? useful : threads);
}

// The settings beyond the specified palette come in here, each at its own
// point: the colour budget of the box splitting, the refinement of the
// mapped palette, and the dithered mapping last. At their defaults none of
// them runs.
QuantizedImage MapThroughBoxes(const BoxSums& sums, const PixelRows& pixels, const QuantizerSettings& settings,
                               unsigned threads, std::size_t opaqueCells) {
    pigmo::StageSpan partitioning("boxes");
    const std::vector<Box> boxes = PartitionBoxes(
        sums, settings.refinePasses > 0 ? BoxBudgetForRefinement(settings.maxColors) : settings.maxColors);
    partitioning.End();
    if (Stopped(settings)) return QuantizedImage(0);
    const auto colorCount = static_cast<std::uint32_t>(boxes.size());
    QuantizedImage quantizedImage = settings.scratch
                                        ? QuantizedImage(settings.scratch->TakeIndices(pixels.PixelCount()))
                                        : QuantizedImage(static_cast<std::int32_t>(pixels.PixelCount()));
    const double mappingEnd = settings.dither > 0 ? kDitheringStart : 1;
    if (settings.refinePasses > 0) {
        // The refinement makes the mapping's palette from the distinct
        // colours and maps the pixels to its own.
        const pigmo::StageSpan refining("refinement");
        const pigmo::JobProgress::Part part(settings.progress, kMappingStart, mappingEnd);
        RefinePalette(quantizedImage, BoxColors(boxes, sums), colorCount, pixels, settings.alphaThreshold,
                      settings.refinePasses, settings.maxColors, threads, settings.progress);
    } else {
        const pigmo::StageSpan mapping("mapping");
        const pigmo::JobProgress::Part part(settings.progress, kMappingStart, mappingEnd, pixels.height);
        MapPixels(colorCount, quantizedImage, sums, boxes, pixels, settings.alphaThreshold, threads, opaqueCells,
                  settings.progress, settings.scratch);
    }
    if (Stopped(settings)) return QuantizedImage(0);
    if (settings.dither > 0) {
        const pigmo::StageSpan dithering("dithering");
        const pigmo::JobProgress::Part part(settings.progress, kDitheringStart, 1, pixels.height);
        DitherPixels(quantizedImage, pixels, settings.alphaThreshold, settings.dither, settings.progress);
    }
    if (Stopped(settings)) return QuantizedImage(0);
    return quantizedImage;
}

// The cumulative moments and the rest of the run, for a histogram counted.
QuantizedImage QuantizeCounted(const PixelRows& pixels, const QuantizerSettings& settings, CellHistogram& counted) {
    const unsigned threads = ThreadsFor(pixels.PixelCount(), settings.threads);
    const std::size_t opaqueCells = OccupiedOpaqueCells(counted);
    pigmo::StageSpan accumulating("cumulative");
    {
        const pigmo::JobProgress::Part part(settings.progress, kHistogramEnd, kMappingStart);
        ComputeCumulativeMoments(counted, threads);
    }
    accumulating.End();
    if (Stopped(settings)) return QuantizedImage(0);
    return MapThroughBoxes(DenseBoxSums(counted), pixels, settings, threads, opaqueCells);
}

// Once a run ends, however it ends, its caller's scratch gives back what
// the run did not use.
class ScratchOfRun {
public:
    explicit ScratchOfRun(QuantizerScratch* scratch) : scratch_(scratch) {}
    ~ScratchOfRun() {
        if (scratch_) scratch_->EndRun();
    }
    ScratchOfRun(const ScratchOfRun&) = delete;
    ScratchOfRun& operator=(const ScratchOfRun&) = delete;

private:
    QuantizerScratch* scratch_;
};

// The table of every cell goes back to the caller's scratch once the run is
// done with it, however the run ends.
class KeptCells {
public:
    KeptCells(QuantizerScratch* scratch, CellHistogram& histogram) : scratch_(scratch), histogram_(histogram) {}
    ~KeptCells() {
        if (scratch_ && histogram_.planes == CellPlanes::All) scratch_->KeepCells(std::move(histogram_.cells));
    }
    KeptCells(const KeptCells&) = delete;
    KeptCells& operator=(const KeptCells&) = delete;

private:
    QuantizerScratch* scratch_;
    CellHistogram& histogram_;
};

}  // namespace

// Every record of the run lives in this frame, so an allocation failure at
// any stage releases what was made before it, in reverse order.
QuantizeOutcome QuantizeRows(const PixelRows& pixels, const QuantizerSettings& settings) {
    if (!WithinLimits(pixels.width, pixels.height, settings)) return {QuantizeStatus::OverLimits, std::nullopt};
    const ScratchOfRun run(settings.scratch);
    const unsigned threads = ThreadsFor(pixels.PixelCount(), settings.threads);

    // An opaque picture past a few hundred thousand pixels has too many
    // cells for the list to pay, and the opaque plane it counts into instead
    // is small: it goes to the table at once.
    std::optional<CellPlanes> planes;
    if (pixels.PixelCount() > kMostOpaquePixelsForOccupiedCells && pixels.PixelCount() <= kMostPixelsForOccupiedCells)
        planes = PlanesFor(pixels, settings.alphaThreshold, threads);
    if (pixels.PixelCount() <= kMostPixelsForOccupiedCells && planes != CellPlanes::OpaqueOnly) {
        std::vector<OccupiedCell> cells;
        pigmo::StageSpan counting("occupied cells");
        const bool few = CountOccupiedCells(pixels, settings.alphaThreshold, kMostOccupiedCells, cells);
        counting.End();
        if (few)
            // Few cells: icons and graphics of few colours, which the
            // mapping's caches serve without the table of every colour
            // (a 1024 x 1024 icon 10.7 ms through the table, 10.0 without).
            return {QuantizeStatus::Quantized, MapThroughBoxes(OccupiedBoxSums(cells), pixels, settings, threads, 0)};
    }

    PixelBuckets* const buckets = settings.scratch ? &settings.scratch->Buckets() : nullptr;
    if (!planes) {
        // Larger pictures are mostly photographs, most of them opaque: they
        // are counted into the opaque plane until a pixel shows otherwise.
        CellHistogram opaque(pixels.width, pixels.height, CellPlanes::OpaqueOnly);
        pigmo::StageSpan counting("histogram");
        bool inPlane;
        {
            const pigmo::JobProgress::Part part(settings.progress, 0, kHistogramEnd, pixels.height);
            inPlane = BuildOpaqueHistogram(opaque, pixels, settings.alphaThreshold, threads, settings.progress, buckets);
        }
        counting.End();
        if (inPlane) {
            if (Stopped(settings)) return {QuantizeStatus::Quantized, QuantizedImage(0)};
            return {QuantizeStatus::Quantized, QuantizeCounted(pixels, settings, opaque)};
        }
        planes = CellPlanes::All;
    }
    CellHistogram histogram = settings.scratch && *planes == CellPlanes::All
                                  ? CellHistogram(pixels.width, pixels.height, settings.scratch->TakeCells(threads))
                                  : CellHistogram(pixels.width, pixels.height, *planes);
    const KeptCells kept(settings.scratch, histogram);
    pigmo::StageSpan counting("histogram");
    {
        const pigmo::JobProgress::Part part(settings.progress, 0, kHistogramEnd, pixels.height);
        BuildHistogram(histogram, pixels, settings.alphaThreshold, threads, settings.progress, buckets);
    }
    counting.End();
    if (Stopped(settings)) return {QuantizeStatus::Quantized, QuantizedImage(0)};
    return {QuantizeStatus::Quantized, QuantizeCounted(pixels, settings, histogram)};
}

std::unique_ptr<CellHistogram> HistogramToCountAhead(std::uint32_t width, std::uint32_t height,
                                                     const QuantizerSettings& settings, bool opaque) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (!WithinLimits(width, height, settings) ||
        pixels <= (opaque ? kMostOpaquePixelsForOccupiedCells : kMostPixelsForOccupiedCells))
        return nullptr;
    return std::make_unique<CellHistogram>(width, height, opaque ? CellPlanes::OpaqueOnly : CellPlanes::All);
}

QuantizeOutcome QuantizeCountedRows(const PixelRows& pixels, const QuantizerSettings& settings,
                                    CellHistogram& counted) {
    if (!WithinLimits(pixels.width, pixels.height, settings)) return {QuantizeStatus::OverLimits, std::nullopt};
    const ScratchOfRun run(settings.scratch);
    return {QuantizeStatus::Quantized, QuantizeCounted(pixels, settings, counted)};
}

}  // namespace pigmo::quantizer
