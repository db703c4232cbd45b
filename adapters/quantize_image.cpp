/*
 * Quantizes one bitmap into another through overloads that all end in the one taking a histogram.
 * That one reduces the source's rows to a palette and indices, then writes them into the
 * destination and returns the result of that write.
 */
#include "adapters/quantize_image.h"

#include "adapters/indexed_output.h"
#include "adapters/source_pixels.h"
#include "platform/threads/stage_trace.h"
#include "quantizer/quantize_rows.h"

bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, const QuantizerSettings& settings) {
    // The null histogram makes the overload below choose QuantizeRows.
    return QuantizeImage(source, destination, settings, nullptr);
}

bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, const QuantizerSettings& settings,
                   ColorData* counted) {
    const Gdiplus::UINT height = source.GetHeight();
    const Gdiplus::UINT width = source.GetWidth();

    // The source stays locked while the stages read it, and is unlocked
    // before the destination is written.
    const QuantizedImage quantizedImage = [&] {
        const SourcePixels pixels(source, width, height);
        return counted ? QuantizeCountedRows(pixels.Rows(), settings, *counted) : QuantizeRows(pixels.Rows(), settings);
    }();
    // One less than the palette's entries: a palette of 256 gives 255.
    const auto colorCount = static_cast<std::uint32_t>(quantizedImage.palette.size() - 1);
    const pigmo::StageSpan writing("indexed copy");
    return WriteIndexedImage(destination, quantizedImage, colorCount, settings.threads);
}

bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, int alphaThreshold, unsigned threads) {
    QuantizerSettings settings;
    // Only the threshold and the thread count come from the caller; the other settings keep their
    // defaults.
    settings.alphaThreshold = alphaThreshold;
    settings.threads = threads;
    return QuantizeImage(source, destination, settings);
}
