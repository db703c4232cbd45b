// The quantizer run over a 32-bit bitmap, locked for reading while the
// stages read it and unlocked before the caller writes the result.
#pragma once

#include "imaging/bitmap_handle.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/quantized_image.h"
#include "quantizer/quantizer_settings.h"

namespace pigmo::adapters {

// QuantizeRows over the source's rows, or QuantizeCountedRows going on from
// `counted`, its histogram counted ahead (null: none). A source that cannot
// be locked reads as unreadable rows, latched in the source. Throws
// std::bad_alloc when memory runs out or the image is over the settings'
// limits, after releasing what it took.
quantizer::QuantizedImage QuantizeBitmap(imaging::BitmapHandle& source, const quantizer::QuantizerSettings& settings,
                                         quantizer::CellHistogram* counted = nullptr);

}  // namespace pigmo::adapters
