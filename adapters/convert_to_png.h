// A file converted to a palette PNG, the one sequence both the console
// tool and the library run: decoded, its description copied to an 8-bit
// bitmap of its size, brought to 32-bit ARGB, quantized, saved.
#pragma once

#include <functional>
#include <optional>

#include "imaging/bitmap_handle.h"
#include "platform/gdiplus/image_codecs.h"
#include "quantizer/color_data.h"
#include "quantizer/quantizer_settings.h"

enum class ConvertStep { Read, Quantize, Save };

struct ConvertFailure {
    ConvertStep step;
    Gdiplus::Status status;
};

// Quantizes the 32-bit source into the 8-bit destination; true when the
// destination was written. `counted`, when not null, is the source's
// histogram, counted with the settings given to ConvertFileToPng, for the
// quantizer to go on from (QuantizeCountedRows).
using QuantizeStep = std::function<bool(BitmapHandle& source, BitmapHandle& destination, ColorData* counted)>;

// Nothing when the PNG was saved; otherwise the step that failed, with its
// status and the failure reason set beside it. A shortage of memory at any
// step throws std::bad_alloc with the reason set, after releasing what the
// conversion took; the save has then removed what it wrote. `settings` are
// those the quantize step runs with: while the file decodes, its 32-bit
// copy and histogram are made with them (conversion_ahead.h).
std::optional<ConvertFailure> ConvertFileToPng(const char* inputPath, const char* outputPath,
                                               const QuantizerSettings& settings, const QuantizeStep& quantize,
                                               const Gdiplus::EncoderParameters* encoderParameters = nullptr);
