// The quantizer run over a locked 32-bit bitmap.
#include "adapters/quantize_bitmap.h"

#include "adapters/source_pixels.h"
#include "quantizer/quantize_rows.h"

namespace pigmo::adapters {

using imaging::BitmapHandle;
using quantizer::CellHistogram;
using quantizer::QuantizeCountedRows;
using quantizer::QuantizeOutcome;
using quantizer::QuantizeRows;
using quantizer::QuantizerSettings;

QuantizeOutcome QuantizeBitmap(BitmapHandle& source, const QuantizerSettings& settings, CellHistogram* counted) {
    const Gdiplus::UINT height = source.GetHeight();
    const Gdiplus::UINT width = source.GetWidth();
    // The rows belong to this lock, so it has to outlive the quantizer call in the return
    // statement; it ends as the function returns.
    const SourcePixels pixels(source, width, height);
    // A histogram passed here must describe these same rows, since QuantizeCountedRows goes on
    // from it.
    return counted ? QuantizeCountedRows(pixels.Rows(), settings, *counted) : QuantizeRows(pixels.Rows(), settings);
}

}  // namespace pigmo::adapters
