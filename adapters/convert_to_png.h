// A file converted to a palette PNG, the one sequence both the console
// tool and the library run: decoded, its description copied to an 8-bit
// bitmap of its size, brought to 32-bit ARGB, quantized, saved.
#pragma once

#include <functional>
#include <optional>

#include "imaging/bitmap_handle.h"
#include "platform/gdiplus/image_codecs.h"

enum class ConvertStep { Read, Quantize, Save };

struct ConvertFailure {
    ConvertStep step;
    Gdiplus::Status status;
};

// Quantizes the 32-bit source into the 8-bit destination; true when the
// destination was written.
using QuantizeStep = std::function<bool(BitmapHandle& source, BitmapHandle& destination)>;

// Nothing when the PNG was saved; otherwise the step that failed, with its
// status and the failure reason set beside it. A shortage of memory at any
// step throws std::bad_alloc with the reason set, after releasing what the
// conversion took; the save has then removed what it wrote.
std::optional<ConvertFailure> ConvertFileToPng(const char* inputPath, const char* outputPath,
                                               const QuantizeStep& quantize,
                                               const Gdiplus::EncoderParameters* encoderParameters = nullptr);
