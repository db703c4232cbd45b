// The programs' QuantizeImage over their bitmaps.
#include "programs/quantize_image.h"

#include <new>

#include "adapters/quantize_bitmap.h"
#include "platform/threads/stage_trace.h"
#include "programs/indexed_output.h"

using pigmo::adapters::QuantizeBitmap;
using pigmo::imaging::BitmapHandle;
using pigmo::quantizer::QuantizeOutcome;
using pigmo::quantizer::QuantizerSettings;
using pigmo::quantizer::QuantizeStatus;

bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, const QuantizerSettings& settings) {
    const QuantizeOutcome quantized = QuantizeBitmap(source, settings);
    // The programs' bitmaps are decoded under the same limits, so only a
    // caller's own bitmap can be over them; the programs have always told
    // that as a shortage, with the message for one.
    if (quantized.status == QuantizeStatus::OverLimits) throw std::bad_alloc();
    const pigmo::StageSpan writing("indexed copy");
    return WriteIndexedImage(destination, *quantized.image, settings.threads);
}

bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, int alphaThreshold, unsigned threads) {
    QuantizerSettings settings;
    settings.alphaThreshold = alphaThreshold;
    settings.threads = threads;
    return QuantizeImage(source, destination, settings);
}
