#include "quantizer/histogram.h"

#include <cstddef>
#include <vector>

#include "platform/threads/parallel.h"
#include "quantizer/source_pixels.h"

using namespace Gdiplus;

namespace {

// The work is split on the blue, green and red coordinates, the three
// outermost axes of the cell index: pixels of one run of (blue, green, red)
// keys land in one contiguous range of cells that no other run touches.
constexpr int kKeys = 32 * 32 * 32;
// Rows sampled to weigh the keys when the work is split.
constexpr UINT kSampledRowStep = 16;

int KeyOf(const BYTE* bgra) { return (bgra[0] >> 3) << 10 | (bgra[1] >> 3) << 5 | bgra[2] >> 3; }

void CountPixel(ColorData& colorData, const BYTE* bgra, int alphaThreshold) {
    const ScannedPixel p = ScanPixel(bgra, alphaThreshold);
    if (!p.counted) return;
    const int alpha = static_cast<int>(p.color >> 24);
    const int red = bgra[2];
    const int green = bgra[1];
    const int blue = bgra[0];
    colorData.cellCount[p.cell] += 1;
    colorData.sumAlpha[p.cell] += alpha;
    colorData.sumRed[p.cell] += red;
    colorData.sumGreen[p.cell] += green;
    colorData.sumBlue[p.cell] += blue;
    const int squares = red * red + green * green + alpha * alpha + blue * blue;
    colorData.sumSquares[p.cell] += static_cast<float>(squares);
}

// Counts, in scan order, the pixels whose key lies in [low, high).
void CountKeyRange(ColorData& colorData, const SourcePixels& pixels, int alphaThreshold, int low, int high) {
    const auto span = static_cast<unsigned>(high - low);
    for (UINT y = 0; y < pixels.Height(); ++y) {
        const BYTE* row = pixels.Row(y);
        for (UINT x = 0; x < pixels.Width(); ++x) {
            const BYTE* bgra = row + 4 * std::size_t{x};
            if (static_cast<unsigned>(KeyOf(bgra) - low) < span) CountPixel(colorData, bgra, alphaThreshold);
        }
    }
}

// Splits the keys into at most `parts` runs of about equal weight, judged
// from a sample of rows; the bounds of run t are bounds[t] and bounds[t + 1].
// Where the split falls changes no table, only how the work is shared.
std::vector<int> KeyRanges(const SourcePixels& pixels, unsigned parts) {
    std::vector<std::uint64_t> weight(kKeys, 0);
    std::uint64_t total = 0;
    for (UINT y = 0; y < pixels.Height(); y += kSampledRowStep) {
        const BYTE* row = pixels.Row(y);
        for (UINT x = 0; x < pixels.Width(); ++x) ++weight[KeyOf(row + 4 * std::size_t{x})];
        total += pixels.Width();
    }
    std::vector<int> bounds{0};
    std::uint64_t sum = 0;
    for (int key = 0; key + 1 < kKeys && bounds.size() < parts; ++key) {
        sum += weight[key];
        if (sum > 0 && sum >= total * bounds.size() / parts) bounds.push_back(key + 1);
    }
    bounds.push_back(kKeys);
    return bounds;
}

}  // namespace

// Each cell's float sum of squares must take its addends in scan order, so
// the work is split by cells, not by pixels: every task walks the whole
// image in scan order and counts only the pixels of its own key range.
void BuildHistogram(ColorData& colorData, BitmapHandle& source, int alphaThreshold, unsigned threads) {
    const SourcePixels pixels(source, static_cast<std::uint64_t>(colorData.pixelCount));
    if (!pixels.Readable()) return;

    if (threads <= 1) {
        CountKeyRange(colorData, pixels, alphaThreshold, 0, kKeys);
        return;
    }
    const std::vector<int> bounds = KeyRanges(pixels, threads);
    pigmo::RunTasks(bounds.size() - 1, threads, [&](std::size_t task) {
        CountKeyRange(colorData, pixels, alphaThreshold, bounds[task], bounds[task + 1]);
    });
}
