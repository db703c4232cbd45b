#include "quantizer/pixel_mapping.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>

#include "platform/threads/parallel.h"
#include "quantizer/box_palette.h"
#include "quantizer/color_cache.h"
#include "quantizer/mapped_mean.h"
#include "quantizer/nearest_color.h"
#include "quantizer/opaque_color_table.h"
#include "quantizer/row_reader.h"
#include "quantizer/scanned_pixel.h"

namespace {

// The table pays for its pages once an image has enough pixels to repeat
// their colours: measured on a photograph scaled down, from about 0.8
// megapixels at one thread. Taken whole on many threads, its 16 MB pay from
// about 8 megapixels (3 megapixels: 57.5 ms against 55.8 at 15 threads; 8.7
// megapixels: 89.5 against 92.5 at 4).
constexpr std::uint64_t kLeastPixelsForOpaqueTable = std::uint64_t{1} << 20;
constexpr std::uint64_t kLeastPixelsForPopulatedTable = std::uint64_t{1} << 23;
// The bench photographs fill 1,143 to 6,173 of the plane's 35,937 cells, in
// clusters, so that the lines of the table they read stay in the caches.
// Noise fills every cell and repeats no colour: each lookup would then miss
// the caches and still search (RGB noise of 3000 x 3000 at one thread,
// 1.35 s against 0.64 through the cache).
constexpr std::size_t kMostCellsForOpaqueTable = 8192;

bool UsesOpaqueTable(std::uint64_t pixels, std::size_t K, unsigned threads, std::size_t opaqueCells) {
    const std::uint64_t least =
        threads >= OpaqueColorTable::kLeastThreadsToPopulate ? kLeastPixelsForPopulatedTable : kLeastPixelsForOpaqueTable;
    return pixels >= least && K <= OpaqueColorTable::kMostEntries && opaqueCells > 0 &&
           opaqueCells <= kMostCellsForOpaqueTable;
}

// Sums of the pixels mapped to each index, exact in 64 bits, so that sums
// made over parts of the image add up to the same totals in any grouping.
// Alpha sums the pixels' own alpha, not the adjusted one they were matched
// with, so that an entry is as opaque as the pixels it stands for.
struct Accumulators {
    explicit Accumulators(std::size_t size) : alpha(size), red(size), green(size), blue(size), count(size) {}

    void Merge(const Accumulators& other) {
        for (std::size_t i = 0; i < count.size(); ++i) {
            alpha[i] += other.alpha[i];
            red[i] += other.red[i];
            green[i] += other.green[i];
            blue[i] += other.blue[i];
            count[i] += other.count[i];
        }
    }

    std::uint32_t Mean(std::size_t i) const { return MappedMean(alpha[i], red[i], green[i], blue[i], count[i]); }

    std::vector<std::int64_t> alpha, red, green, blue, count;
};

struct MappingInput {
    const PixelRows& pixels;
    const std::vector<std::uint32_t>& colors;
    const NearestColor& nearest;  // shared: its search reads and writes nothing shared
    OpaqueColorTable* opaque;     // shared; null where the tasks' caches serve alone
    std::size_t K;
    int alphaThreshold;
};

// The index `memo` (the opaque table or a cache) holds for `color`; when it
// holds none, the one `search` finds, which it then holds.
template <typename Memo, typename Search>
int Remembered(Memo& memo, std::uint32_t color, const Search& search) {
    int idx = memo.Find(color);
    if (idx < 0) {
        idx = search(color);
        memo.Store(color, idx);
    }
    return idx;
}

// Maps the rows [first, last) into `indices` and sums them into `sums`,
// with the table of opaque colours (kOpaqueTable) or with the task's cache
// alone, each its own loop: the cache's loop stays as tight as it is
// without a table (a branch a pixel for it costs an icon of a megapixel
// 5 %). What the loop reads is held in locals: an index is a byte, and a
// store of a byte may alias any object the loop would otherwise have to
// read again after every pixel, the sums' arrays and the settings among
// them.
template <bool kOpaqueTable>
void MapRows(const MappingInput& in, std::uint32_t first, std::uint32_t last, std::uint8_t* indices,
             Accumulators& sums) {
    const std::size_t K = in.K;
    const int alphaThreshold = in.alphaThreshold;
    const NearestColor& nearest = in.nearest;
    const auto transparent = static_cast<std::uint8_t>(K);
    // The box label stands only when there is no colour to search, and it
    // is then 0 for every cell.
    const bool searchable = !in.colors.empty();
    const auto search = [searchable, &nearest](std::uint32_t color) { return searchable ? nearest.Find(color) : 0; };
    const OpaqueColorTable::View opaqueColors = kOpaqueTable ? in.opaque->Lookup() : OpaqueColorTable::View();
    // The cache is the task's own, sized by its pixels; beside the table it
    // is made once a translucent colour needs it. The search is shared.
    const std::size_t taskPixels = std::size_t{last - first} * in.pixels.width;
    std::optional<ColorCache> colorCache;
    if (!kOpaqueTable) colorCache.emplace(taskPixels);
    std::int64_t* const alphaSums = sums.alpha.data();
    std::int64_t* const redSums = sums.red.data();
    std::int64_t* const greenSums = sums.green.data();
    std::int64_t* const blueSums = sums.blue.data();
    std::int64_t* const counts = sums.count.data();
    const ChannelOffsets at = OffsetsOf(in.pixels);
    const std::size_t width = in.pixels.width;
    RowReader rows(in.pixels);
    for (std::uint32_t y = first; y < last; ++y) {
        const std::uint8_t* row = rows.Row(y);
        std::uint8_t* out = indices + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const ScannedPixel p = ScanPixel(row + 4 * x, at, alphaThreshold);
            if (!p.counted) {
                out[x] = transparent;
                continue;
            }
            int idx;
            if (kOpaqueTable && p.color >> 24 == 0xFF) {
                idx = Remembered(opaqueColors, p.color, search);
            } else {
                if (kOpaqueTable && !colorCache) colorCache.emplace(taskPixels);
                idx = Remembered(*colorCache, p.color, search);
            }
            if (static_cast<std::size_t>(idx) < K + 1) {
                alphaSums[idx] += row[4 * x + 3];  // the pixel's own alpha
                redSums[idx] += (p.color >> 16) & 0xFF;
                greenSums[idx] += (p.color >> 8) & 0xFF;
                blueSums[idx] += p.color & 0xFF;
                counts[idx] += 1;
            }
            out[x] = static_cast<std::uint8_t>(idx);
        }
    }
}

void FinishPalette(QuantizedImage& quantizedImage, const Accumulators& accumulators, std::size_t K) {
    for (std::size_t i = 0; i < K; ++i) quantizedImage.palette.push_back(accumulators.Mean(i));
    quantizedImage.palette.push_back(0);  // the fully transparent entry, last
}

}  // namespace

// The image is cut into bands of rows, one per thread; every pixel's index
// depends on its value alone and the sums are exact integers, so the result
// does not depend on the cut.
void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, ColorData& colorData,
               const std::vector<Box>& boxes, const PixelRows& pixels, int alphaThreshold, unsigned threads,
               std::size_t opaqueCells) {
    MapPixels(colorCount, quantizedImage, DenseBoxSums(colorData), boxes, pixels, alphaThreshold, threads, opaqueCells);
}

void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, const BoxSums& sums,
               const std::vector<Box>& boxes, const PixelRows& pixels, int alphaThreshold, unsigned threads,
               std::size_t opaqueCells) {
    const std::vector<std::uint32_t> colors = BoxColors(boxes, sums);

    const std::size_t K = colorCount;
    Accumulators accumulators(K + 1);

    if (!pixels.Readable() || pixels.PixelCount() > quantizedImage.indices.size()) {
        std::fill(quantizedImage.indices.begin(), quantizedImage.indices.end(), static_cast<std::uint8_t>(K));
    } else if (pixels.width > 0 && pixels.height > 0) {
        const NearestColor nearest(colors);
        std::unique_ptr<OpaqueColorTable> opaque;
        if (UsesOpaqueTable(pixels.PixelCount(), K, threads, opaqueCells)) opaque = std::make_unique<OpaqueColorTable>(threads);
        const MappingInput input{pixels, colors, nearest, opaque.get(), K, alphaThreshold};
        const std::uint32_t height = pixels.height;
        const std::size_t bands = std::min<std::size_t>(threads < 1 ? 1 : threads, height);
        std::vector<Accumulators> bandSums(bands, Accumulators(K + 1));
        pigmo::RunTasks(bands, threads, [&](std::size_t band) {
            const auto first = static_cast<std::uint32_t>(height * band / bands);
            const auto last = static_cast<std::uint32_t>(height * (band + 1) / bands);
            if (opaque)
                MapRows<true>(input, first, last, quantizedImage.indices.data(), bandSums[band]);
            else
                MapRows<false>(input, first, last, quantizedImage.indices.data(), bandSums[band]);
        });
        for (const Accumulators& sums : bandSums) accumulators.Merge(sums);
    }
    FinishPalette(quantizedImage, accumulators, K);
}
