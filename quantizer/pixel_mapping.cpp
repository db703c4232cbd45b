#include "quantizer/pixel_mapping.h"

#include <algorithm>

#include "quantizer/box_palette.h"
#include "quantizer/color_cache.h"
#include "quantizer/nearest_color.h"
#include "quantizer/source_pixels.h"

namespace {

int CellIndexOfPacked(std::uint32_t packedCells) {
    return CellIndex(static_cast<int>(packedCells >> 24), static_cast<int>((packedCells >> 16) & 0xFF),
                     static_cast<int>((packedCells >> 8) & 0xFF), static_cast<int>(packedCells & 0xFF));
}

// Sums of the pixels mapped to each index, exact in 64 bits. Alpha sums the
// pixels' own alpha, not the adjusted one they were matched with, so that an
// entry is as opaque as the pixels it stands for.
struct Accumulators {
    explicit Accumulators(std::size_t size) : alpha(size), red(size), green(size), blue(size), count(size) {}

    void Add(int index, std::uint32_t c, std::uint32_t ownAlpha) {
        alpha[index] += ownAlpha;
        red[index] += (c >> 16) & 0xFF;
        green[index] += (c >> 8) & 0xFF;
        blue[index] += c & 0xFF;
        count[index] += 1;
    }

    // The mean of entry i, 0 for an entry no pixel took. Colour means
    // truncate; the alpha mean rounds half up, so that a few pixels just
    // below 255 among opaque ones leave the entry opaque.
    std::uint32_t Mean(std::size_t i) const {
        const std::int64_t n = count[i];
        if (n <= 0) return 0;
        return static_cast<std::uint32_t>(((alpha[i] + n / 2) / n) & 0xFF) << 24 |
               static_cast<std::uint32_t>((red[i] / n) & 0xFF) << 16 |
               static_cast<std::uint32_t>((green[i] / n) & 0xFF) << 8 |
               static_cast<std::uint32_t>((blue[i] / n) & 0xFF);
    }

    std::vector<std::int64_t> alpha, red, green, blue, count;
};

void FinishPalette(QuantizedImage& quantizedImage, const Accumulators& accumulators, std::size_t K) {
    for (std::size_t i = 0; i < K; ++i) quantizedImage.palette.push_back(accumulators.Mean(i));
    quantizedImage.palette.push_back(0);  // the fully transparent entry, last
}

}  // namespace

void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, ColorData& colorData,
               const std::vector<Box>& boxes, BitmapHandle& source, int alphaThreshold) {
    BoxPalette boxPalette;
    BuildBoxPalette(boxPalette, boxes, colorData);

    const auto pixelCount = static_cast<std::size_t>(colorData.pixelCount);
    for (std::size_t i = 0; i < pixelCount; ++i)
        colorData.cells[i] = boxPalette.cellLabels[CellIndexOfPacked(colorData.cells[i])];

    const std::size_t K = colorCount;
    Accumulators accumulators(K + 1);
    ColorCache colorCache;
    const bool searchable = !boxPalette.colors.empty();
    const NearestColor nearest(boxPalette.colors);

    // The own alpha of each pixel is read back from the source, which the
    // run leaves unchanged; a source that cannot be read again leaves every
    // pixel transparent.
    std::fill(quantizedImage.indices.begin(), quantizedImage.indices.end(), -1);
    const SourcePixels sourcePixels(source, pixelCount);
    const std::size_t width = sourcePixels.Width();
    if (!sourcePixels.Readable() || width == 0) {
        FinishPalette(quantizedImage, accumulators, K);
        return;
    }

    for (std::size_t j = 0; j < pixelCount; ++j) {
        const std::uint32_t c = colorData.pixels[j];
        if (static_cast<int>(c >> 24) <= alphaThreshold) continue;  // transparent
        const std::uint32_t ownAlpha = sourcePixels.Row(static_cast<Gdiplus::UINT>(j / width))[4 * (j % width) + 3];

        int idx = colorCache.Find(c);
        if (idx < 0) {
            // The box label stands only when there is no colour to search.
            idx = searchable ? nearest.Find(c) : static_cast<int>(colorData.cells[j]);
            colorCache.Store(c, idx);
        }
        if (static_cast<std::size_t>(idx) < K + 1) accumulators.Add(idx, c, ownAlpha);
        quantizedImage.indices[j] = idx;
    }
    FinishPalette(quantizedImage, accumulators, K);
}
