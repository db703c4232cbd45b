#include "quantizer/pixel_mapping.h"

#include "quantizer/box_palette.h"
#include "quantizer/color_cache.h"
#include "quantizer/nearest_color.h"

namespace {

int CellIndexOfPacked(std::uint32_t packedCells) {
    return CellIndex(static_cast<int>(packedCells >> 24), static_cast<int>((packedCells >> 16) & 0xFF),
                     static_cast<int>((packedCells >> 8) & 0xFF), static_cast<int>(packedCells & 0xFF));
}

// Sums of the pixels mapped to each index, exact in 64 bits.
struct Accumulators {
    explicit Accumulators(std::size_t size) : alpha(size), red(size), green(size), blue(size), count(size) {}

    void Add(int index, std::uint32_t c) {
        alpha[index] += c >> 24;
        red[index] += (c >> 16) & 0xFF;
        green[index] += (c >> 8) & 0xFF;
        blue[index] += c & 0xFF;
        count[index] += 1;
    }

    // The mean of entry i, truncated toward zero; 0 for an entry no pixel took.
    std::uint32_t Mean(std::size_t i) const {
        const std::int64_t n = count[i];
        if (n <= 0) return 0;
        return static_cast<std::uint32_t>((alpha[i] / n) & 0xFF) << 24 |
               static_cast<std::uint32_t>((red[i] / n) & 0xFF) << 16 |
               static_cast<std::uint32_t>((green[i] / n) & 0xFF) << 8 |
               static_cast<std::uint32_t>((blue[i] / n) & 0xFF);
    }

    std::vector<std::int64_t> alpha, red, green, blue, count;
};

}  // namespace

void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, ColorData& colorData,
               const std::vector<Box>& boxes, int alphaThreshold) {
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

    for (std::size_t j = 0; j < pixelCount; ++j) {
        const std::uint32_t c = colorData.pixels[j];
        quantizedImage.indices[j] = -1;
        if (static_cast<int>(c >> 24) <= alphaThreshold) continue;  // transparent

        int idx = colorCache.Find(c);
        if (idx < 0) {
            // The box label stands only when there is no colour to search.
            idx = searchable ? nearest.Find(c) : static_cast<int>(colorData.cells[j]);
            colorCache.Store(c, idx);
        }
        if (static_cast<std::size_t>(idx) < K + 1) accumulators.Add(idx, c);
        quantizedImage.indices[j] = idx;
    }

    for (std::size_t i = 0; i < K; ++i) quantizedImage.palette.push_back(accumulators.Mean(i));
    quantizedImage.palette.push_back(0);  // the fully transparent entry, last
}
