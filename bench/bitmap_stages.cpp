// The stages that read pixels, run over a bitmap one at a time.
#include "bench/bitmap_stages.h"

#include "adapters/source_pixels.h"
#include "quantizer/histogram.h"
#include "quantizer/pixel_mapping.h"

using pigmo::adapters::SourcePixels;
using pigmo::imaging::BitmapHandle;
using pigmo::quantizer::Box;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::CellPlanes;
using pigmo::quantizer::QuantizedImage;

namespace bench {

CellPlanes PlanesFor(BitmapHandle& source, int alphaThreshold, unsigned threads) {
    // The size passed is the bitmap's own, so the pixel-count check in SourcePixels holds, and the
    // rows are unreadable only when the lock fails or the format is not 32 bits per pixel.
    const SourcePixels pixels(source, source.GetWidth(), source.GetHeight());
    return pigmo::quantizer::PlanesFor(pixels.Rows(), alphaThreshold, threads);
}

// Returns no status: a failed lock shows only in the source's latched status. Prepare calls this
// before ComputeCumulativeMoments and PartitionBoxes, which work on the same histogram.
void BuildHistogram(CellHistogram& histogram, BitmapHandle& source, int alphaThreshold, unsigned threads) {
    const SourcePixels pixels(source, source.GetWidth(), source.GetHeight());
    pigmo::quantizer::BuildHistogram(histogram, pixels.Rows(), alphaThreshold, threads);
}

void MapPixels(std::uint32_t colorCount, QuantizedImage& quantizedImage, CellHistogram& histogram,
               const std::vector<Box>& boxes, BitmapHandle& source, int alphaThreshold, unsigned threads,
               std::size_t opaqueCells) {
    // The lock lasts until `pixels` is destroyed on return, so a benchmark timing this call also
    // counts locking and unlocking.
    const SourcePixels pixels(source, source.GetWidth(), source.GetHeight());
    pigmo::quantizer::MapPixels(colorCount, quantizedImage, histogram, boxes, pixels.Rows(), alphaThreshold, threads,
                                opaqueCells);
}

}  // namespace bench
