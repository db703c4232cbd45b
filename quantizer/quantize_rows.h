// The quantizer's one entry: 32-bit pixels in, at most 255 colours plus a
// fully transparent one out, with one palette index a pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quantizer/cell_histogram.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/quantized_image.h"
#include "quantizer/quantizer_settings.h"

namespace pigmo::quantizer {

// How a run ended. A shortage of memory is no status of the run: it throws
// std::bad_alloc, which every layer lets through to its caller's boundary.
enum class QuantizeStatus {
    Quantized,
    OverLimits,  // wider, taller or larger than the settings allow: nothing was read
};

// What a run gives back: the image, or the reason there is none.
struct QuantizeOutcome {
    QuantizeStatus status = QuantizeStatus::Quantized;
    std::optional<QuantizedImage> image;  // empty unless Quantized
};

// Counts the pixels' cells, then runs PartitionBoxes and MapPixels on their
// box sums. The cells are counted into a short list (CountOccupiedCells) for
// images of few colours, else into the full table (BuildHistogram, then
// ComputeCumulativeMoments); both give the same sums. Rows that cannot be
// read give a palette whose every pixel takes the transparent entry. An
// image over the settings' limits comes back OverLimits, before any pixel
// is read. Throws std::bad_alloc when memory runs out, after releasing what
// it took. The stages use settings.threads threads, joined before each
// returns; the result is the same for any count.
QuantizeOutcome QuantizeRows(const PixelRows& pixels, const QuantizerSettings& settings);

// A histogram for a caller that counts the rows before the quantizer runs,
// as they arrive (PrepareHistogram, CountRows), and hands it to
// QuantizeCountedRows; null for an image that QuantizeRows would not count
// straight into its full table of cells. `opaque` says that every pixel is
// known to be opaque (a format without alpha): the table then keeps the
// opaque plane alone, and smaller images go to it. Throws std::bad_alloc
// when the table cannot be had.
std::unique_ptr<CellHistogram> HistogramToCountAhead(std::uint32_t width, std::uint32_t height,
                                                     const QuantizerSettings& settings, bool opaque);

// QuantizeRows for pixels whose histogram `counted` holds already, counted
// over every row with the settings' alpha threshold: the same outcome.
QuantizeOutcome QuantizeCountedRows(const PixelRows& pixels, const QuantizerSettings& settings, CellHistogram& counted);

}  // namespace pigmo::quantizer
