// The stages that read pixels, run over a bitmap one at a time.
#include "bench/bitmap_stages.h"

#include "adapters/source_pixels.h"
#include "quantizer/histogram.h"
#include "quantizer/pixel_mapping.h"

CellPlanes PlanesFor(BitmapHandle& source, int alphaThreshold, unsigned threads) {
    const SourcePixels pixels(source, source.GetWidth(), source.GetHeight());
    return PlanesFor(pixels.Rows(), alphaThreshold, threads);
}

void BuildHistogram(ColorData& colorData, BitmapHandle& source, int alphaThreshold, unsigned threads) {
    const SourcePixels pixels(source, source.GetWidth(), source.GetHeight());
    BuildHistogram(colorData, pixels.Rows(), alphaThreshold, threads);
}

void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, ColorData& colorData,
               const std::vector<Box>& boxes, BitmapHandle& source, int alphaThreshold, unsigned threads,
               std::size_t opaqueCells) {
    const SourcePixels pixels(source, source.GetWidth(), source.GetHeight());
    MapPixels(colorCount, quantizedImage, colorData, boxes, pixels.Rows(), alphaThreshold, threads, opaqueCells);
}
