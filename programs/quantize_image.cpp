// The programs' QuantizeImage over their bitmaps.
#include "programs/quantize_image.h"

#include "adapters/quantize_bitmap.h"
#include "platform/threads/stage_trace.h"
#include "programs/indexed_output.h"

using pigmo::adapters::QuantizeBitmap;
using pigmo::imaging::BitmapHandle;
using pigmo::quantizer::QuantizedImage;
using pigmo::quantizer::QuantizerSettings;

bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, const QuantizerSettings& settings) {
    const QuantizedImage quantizedImage = QuantizeBitmap(source, settings);
    const pigmo::StageSpan writing("indexed copy");
    return WriteIndexedImage(destination, quantizedImage, settings.threads);
}

bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, int alphaThreshold, unsigned threads) {
    QuantizerSettings settings;
    settings.alphaThreshold = alphaThreshold;
    settings.threads = threads;
    return QuantizeImage(source, destination, settings);
}
