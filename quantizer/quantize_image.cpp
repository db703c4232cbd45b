#include "quantizer/quantize_image.h"

#include "platform/threads/parallel.h"

#include "quantizer/box_splitting.h"
#include "quantizer/color_data.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/histogram.h"
#include "quantizer/indexed_output.h"
#include "quantizer/pixel_mapping.h"
#include "quantizer/quantized_image.h"

// Every record of the run lives in this frame, so an allocation failure at
// any stage releases what was made before it, in reverse order.
bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, int alphaThreshold) {
    return QuantizeImage(source, destination, alphaThreshold, pigmo::ThreadCount());
}

bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, int alphaThreshold, unsigned threads) {
    const Gdiplus::UINT height = source.GetHeight();
    const Gdiplus::UINT width = source.GetWidth();

    ColorData colorData(width, height);
    BuildHistogram(colorData, source, alphaThreshold, threads);
    ComputeCumulativeMoments(colorData, threads);

    const std::vector<Box> boxes = PartitionBoxes(colorData, kInitialColorCount);
    const auto colorCount = static_cast<std::uint32_t>(boxes.size());

    QuantizedImage quantizedImage(colorData.pixelCount);
    MapPixels(colorCount, quantizedImage, colorData, boxes, source, alphaThreshold, threads);

    return WriteIndexedImage(destination, quantizedImage, colorCount);
}
