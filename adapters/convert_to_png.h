// A file converted to a palette PNG, the one sequence both the console
// tool and the library run: decoded, its description copied to an 8-bit
// bitmap of its size, brought to 32-bit ARGB, quantized (from the
// histogram counted while it decoded, where one was), saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/gdiplus/image_codecs.h"
#include "quantizer/quantized_image.h"
#include "quantizer/quantizer_settings.h"

namespace pigmo::adapters {

enum class ConvertStep {
    Read,
    Quantize,         // the 8-bit bitmap refused the palette or the indices
    LockDestination,  // the 8-bit bitmap could not be locked to take them
    Save,
    Cancelled,        // the settings' progress asked to stop; nothing was written
};

struct ConvertFailure {
    ConvertStep step;
    Gdiplus::Status status;  // OutOfMemory for a shortage at any step
    std::string reason;      // what happened, for a person
};

struct ConvertOutcome {
    // Nothing when the PNG was saved; otherwise the step that failed, with
    // its status and its reason.
    std::optional<ConvertFailure> failure;
    // What was quantized, once it was (a failed save keeps it), and the
    // source's size.
    std::optional<quantizer::QuantizedImage> image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A shortage of memory at any step is a failure of status OutOfMemory,
// told after releasing what the conversion took; the save has then removed
// what it wrote. An image over the settings' limits is refused at the read,
// with ValueOverflow, as the decoders refuse it under a PlatformScope of the
// same settings. While the file decodes, its 32-bit copy and histogram are
// made with the settings (conversion_ahead.h). The settings' progress, when
// there is one, is told of each step and can stop the conversion between
// them or within the quantizer's and the encoder's work.
ConvertOutcome ConvertFileToPng(const char* inputPath, const char* outputPath,
                                const quantizer::QuantizerSettings& settings,
                                const Gdiplus::EncoderParameters* encoderParameters = nullptr);

}  // namespace pigmo::adapters
