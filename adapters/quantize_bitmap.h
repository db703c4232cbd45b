// The quantizer run over a 32-bit bitmap, locked for reading while the
// stages read it and unlocked before the caller writes the result.
#pragma once

#include "imaging/bitmap_handle.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/quantize_rows.h"
#include "quantizer/quantizer_settings.h"

namespace pigmo::adapters {

// QuantizeRows over the source's rows, or QuantizeCountedRows going on from
// `counted`, its histogram counted ahead (null: none). A source that cannot
// be locked reads as unreadable rows, latched in the source. An image over
// the settings' limits comes back OverLimits. Throws std::bad_alloc when
// memory runs out, after releasing what it took.
quantizer::QuantizeOutcome QuantizeBitmap(imaging::BitmapHandle& source, const quantizer::QuantizerSettings& settings,
                                          quantizer::CellHistogram* counted = nullptr);

}  // namespace pigmo::adapters
