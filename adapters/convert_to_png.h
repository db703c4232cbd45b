// A file converted to a palette PNG, the one sequence both the console
// tool and the library run: decoded, its description copied to an 8-bit
// bitmap of its size, brought to 32-bit ARGB, quantized (from the
// histogram counted while it decoded, where one was), saved.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gdiplus/image_codecs.h"
#include "quantizer/quantized_image.h"
#include "quantizer/quantizer_settings.h"

enum class ConvertStep {
    Read,
    Quantize,         // the 8-bit bitmap refused the palette or the indices
    LockDestination,  // the 8-bit bitmap could not be locked to take them
    Save,
    Cancelled,        // the settings' progress asked to stop; nothing was written
};

struct ConvertFailure {
    ConvertStep step;
    Gdiplus::Status status;
};

struct ConvertOutcome {
    // Nothing when the PNG was saved; otherwise the step that failed, with
    // its status and the failure reason set beside it.
    std::optional<ConvertFailure> failure;
    // What was quantized, once it was (a failed save keeps it), and the
    // source's size.
    std::optional<QuantizedImage> image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A shortage of memory at any step throws std::bad_alloc with the reason
// set, after releasing what the conversion took; the save has then removed
// what it wrote. So does an image over the settings' limits that the
// decoder let through (their limits are the settings' when a PlatformScope
// of the same settings is in force). While the file decodes, its 32-bit
// copy and histogram are made with the settings (conversion_ahead.h). The
// settings' progress, when there is one, is told of each step and can stop
// the conversion between them or within the quantizer's and the encoder's.
ConvertOutcome ConvertFileToPng(const char* inputPath, const char* outputPath, const QuantizerSettings& settings,
                                const Gdiplus::EncoderParameters* encoderParameters = nullptr);
