#include "quantizer/quantize_rows.h"

#include <new>

#include "quantizer/box_splitting.h"
#include "quantizer/color_data.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/histogram.h"
#include "quantizer/pixel_mapping.h"

// Every record of the run lives in this frame, so an allocation failure at
// any stage releases what was made before it, in reverse order.
QuantizedImage QuantizeRows(const PixelRows& pixels, const QuantizerSettings& settings) {
    if (!WithinLimits(pixels.width, pixels.height, settings)) throw std::bad_alloc();
    const unsigned threads = settings.threads < 1 ? 1 : settings.threads;

    ColorData colorData(pixels.width, pixels.height);
    BuildHistogram(colorData, pixels, settings.alphaThreshold, threads);
    ComputeCumulativeMoments(colorData, threads);

    const std::vector<Box> boxes = PartitionBoxes(colorData, kInitialColorCount);
    const auto colorCount = static_cast<std::uint32_t>(boxes.size());

    QuantizedImage quantizedImage(colorData.pixelCount);
    MapPixels(colorCount, quantizedImage, colorData, boxes, pixels, settings.alphaThreshold, threads);
    return quantizedImage;
}
