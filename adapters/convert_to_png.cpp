// A file converted to a palette PNG: decode, copy, quantize, save.
#include "adapters/convert_to_png.h"

#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "adapters/conversion_ahead.h"
#include "adapters/indexed_bitmap.h"
#include "adapters/quantize_bitmap.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "imaging/copy_color_description.h"
#include "imaging/create_bitmap.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/threads/stage_trace.h"

using namespace Gdiplus;

namespace {

// A memory shortage of the decoder, the 32-bit copy or the destination,
// told through the allocation failure like the quantizer's own.
[[noreturn]] void OutOfMemoryFor(std::string_view reason) {
    SetFailureReason(reason);
    throw std::bad_alloc();
}

// The shares of a conversion its progress reports: decoding, the 32-bit
// copy, the quantizer, the save.
constexpr double kDecodeEnd = 0.3, kCopyEnd = 0.35, kQuantizeEnd = 0.85;

bool Stopped(const QuantizerSettings& settings) { return settings.progress && settings.progress->Stopped(); }

ConvertFailure Failed(ConvertStep step, Status status) {
    if (FailureReason().empty()) SetFailureReason(DescribeStatus(status));
    return {step, status};
}

// The palette and indices written into the 8-bit destination; nothing when
// it took them and no operation on it failed.
std::optional<ConvertFailure> WriteIndices(BitmapHandle& destination, const QuantizedImage& image, unsigned threads) {
    const pigmo::StageSpan writing("indexed copy");
    const IndexedWrite written = WriteIndexedBitmap(destination, image, threads);
    if (written == IndexedWrite::Written && destination.GetLastStatus() == Ok) return std::nullopt;
    SetFailureReason("the image could not be quantized");
    return ConvertFailure{written == IndexedWrite::NotLocked ? ConvertStep::LockDestination : ConvertStep::Quantize,
                          GenericError};
}

}  // namespace

ConvertOutcome ConvertFileToPng(const char* inputPath, const char* outputPath, const QuantizerSettings& settings,
                                const EncoderParameters* encoderParameters) {
    ConvertOutcome outcome;
    // Released in the order destination, source, what was made ahead.
    ConversionAhead ahead(settings);
    BitmapOwner source;
    BitmapOwner destination;

    ClearFailureReason();
    {
        const pigmo::JobProgress::Part part(settings.progress, 0, kDecodeEnd);
        source = LoadBitmapHandleFromFile(inputPath, &ahead);
    }
    if (!source) OutOfMemoryFor("not enough memory");
    const Status loaded = source->GetLastStatus();
    if (loaded == OutOfMemory) {
        if (FailureReason().empty()) SetFailureReason("not enough memory to decode the image");
        throw std::bad_alloc();
    }
    if (loaded != Ok) {
        outcome.failure = Failed(ConvertStep::Read, loaded);
        return outcome;
    }
    if (Stopped(settings)) {
        outcome.failure = Failed(ConvertStep::Cancelled, Aborted);
        return outcome;
    }

    const UINT width = source->GetWidth();
    const UINT height = source->GetHeight();
    // The size is the decoded image's, so only memory can be missing.
    destination = CreateBitmap(width, height, PixelFormat8bppIndexed);
    if (!destination || !destination->NativeImage()) OutOfMemoryFor("not enough memory for the 8-bit image");
    // The stored values are quantized as they are, so the output describes
    // them as the source did: colours, orientation, resolution and text.
    CopyColorDescription(*source, *destination);

    // Every format the decoders produce can be drawn into 32-bit ARGB, so
    // only memory for the copy can be missing.
    pigmo::StageSpan converting("conversion");
    std::optional<pigmo::JobProgress::Part> part(std::in_place, settings.progress, kDecodeEnd, kCopyEnd);
    BitmapHandle* converted = ahead.TakeCopy(*source);
    if (!converted) converted = ConvertTo32bppArgb(*source);
    converting.End();
    if (!converted) OutOfMemoryFor("not enough memory for the 32-bit copy");
    if (converted != source.get()) source.reset(converted);

    pigmo::StageSpan counting("histogram");
    ColorData* const counted = ahead.Histogram(*source);
    counting.End();
    ClearFailureReason();
    part.emplace(settings.progress, kCopyEnd, kQuantizeEnd);
    outcome.image.emplace(QuantizeBitmap(*source, settings, counted));
    part.reset();
    ahead.Release();
    if (Stopped(settings)) {
        outcome.image.reset();
        outcome.failure = Failed(ConvertStep::Cancelled, Aborted);
        return outcome;
    }
    outcome.width = width;
    outcome.height = height;
    outcome.failure = WriteIndices(*destination, *outcome.image, settings.threads);
    if (outcome.failure) return outcome;

    ClearFailureReason();
    const pigmo::StageSpan saving("save");
    part.emplace(settings.progress, kQuantizeEnd, 1);
    const Status saved =
        destination->Latch(GdipSaveImageToFile(destination->NativeImage(), outputPath, &PngEncoderClsid, encoderParameters));
    if (saved == OutOfMemory) OutOfMemoryFor("not enough memory to write the PNG file");
    if (saved != Ok) outcome.failure = Failed(Stopped(settings) ? ConvertStep::Cancelled : ConvertStep::Save, saved);
    return outcome;
}
