// A file converted to a palette PNG: decode, copy, quantize, save.
#include "adapters/convert_to_png.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "adapters/conversion_ahead.h"
#include "adapters/indexed_bitmap.h"
#include "adapters/quantize_bitmap.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "imaging/copy_color_description.h"
#include "imaging/create_bitmap.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/threads/stage_trace.h"

namespace pigmo::adapters {

using imaging::BitmapHandle;
using imaging::BitmapOwner;
using imaging::ConvertTo32bppArgb;
using imaging::CopyColorDescription;
using imaging::CreateBitmap;
using imaging::LoadBitmapHandleFromFile;
using quantizer::CellHistogram;
using quantizer::QuantizedImage;
using quantizer::QuantizeOutcome;
using quantizer::QuantizerSettings;
using quantizer::QuantizeStatus;
using quantizer::WithinLimits;

using namespace Gdiplus;

namespace {

// The shares of a conversion its progress reports: decoding, the 32-bit
// copy, the quantizer, the save.
constexpr double kDecodeEnd = 0.3, kCopyEnd = 0.35, kQuantizeEnd = 0.85;

bool Stopped(const QuantizerSettings& settings) { return settings.progress && settings.progress->Stopped(); }

ConvertFailure Failed(ConvertStep step, Status status, std::string reason) {
    if (reason.empty()) reason = DescribeStatus(status);
    return {step, status, std::move(reason)};
}

// The failure latched in `bitmap`, with the reason the handle keeps beside it.
ConvertFailure FailedOn(ConvertStep step, BitmapHandle& bitmap) {
    std::string reason = bitmap.LastReason();
    const Status status = bitmap.GetLastStatus();
    return Failed(step, status, std::move(reason));
}

// An image over the settings' limits, refused at the read as the decoders
// refuse it under a scope of the same settings.
ConvertFailure OverLimits(UINT width, UINT height, const QuantizerSettings& settings) {
    return Failed(ConvertStep::Read, ValueOverflow,
                  codecs::OverLimitsReason(width, height, {settings.maxSide, settings.maxPixels}));
}

// The palette and indices written into the 8-bit destination; nothing when
// it took them and no operation on it failed.
std::optional<ConvertFailure> WriteIndices(BitmapHandle& destination, const QuantizedImage& image, unsigned threads) {
    const pigmo::StageSpan writing("indexed copy");
    const IndexedWrite written = WriteIndexedBitmap(destination, image, threads);
    if (written == IndexedWrite::Written && destination.GetLastStatus() == Ok) return std::nullopt;
    return ConvertFailure{written == IndexedWrite::NotLocked ? ConvertStep::LockDestination : ConvertStep::Quantize,
                          GenericError, "the image could not be quantized"};
}

// The sequence, which tells its failures in `outcome` and keeps `step` at
// the step it is in; what runs out of memory inside the decoder or the
// quantizer leaves it as std::bad_alloc.
void Convert(ConvertOutcome& outcome, ConvertStep& step, const char* inputPath, const char* outputPath,
             const QuantizerSettings& settings, const EncoderParameters* encoderParameters) {
    // Released in the order destination, source, what was made ahead.
    ConversionAhead ahead(settings);
    BitmapOwner source;
    BitmapOwner destination;

    ClearFailureReason();
    std::optional<pigmo::JobProgress::Part> part(std::in_place, settings.progress, 0, kDecodeEnd);
    source = LoadBitmapHandleFromFile(inputPath, &ahead);
    part.reset();
    if (!source) {
        outcome.failure = Failed(step, OutOfMemory, "not enough memory");
        return;
    }
    std::string why = source->LastReason();
    const Status loaded = source->GetLastStatus();
    if (loaded == OutOfMemory && why.empty()) why = "not enough memory to decode the image";
    if (loaded != Ok) {
        outcome.failure = Failed(step, loaded, std::move(why));
        return;
    }
    if (Stopped(settings)) {
        outcome.failure = Failed(ConvertStep::Cancelled, Aborted, "");
        return;
    }

    const UINT width = source->GetWidth();
    const UINT height = source->GetHeight();
    // The decoders refuse what the settings' limits refuse when a scope of
    // the same settings is in force; a caller without one is told here, as
    // they would have told it, rather than by the quantizer's refusal.
    if (!WithinLimits(width, height, settings)) {
        outcome.failure = OverLimits(width, height, settings);
        return;
    }
    // The size is the decoded image's, so only memory can be missing.
    destination = CreateBitmap(width, height, PixelFormat8bppIndexed);
    if (!destination || !destination->NativeImage()) {
        outcome.failure = Failed(step, OutOfMemory, "not enough memory for the 8-bit image");
        return;
    }
    // The stored values are quantized as they are, so the output describes
    // them as the source did: colours, orientation, resolution and text.
    CopyColorDescription(*source, *destination);

    // Every format the decoders produce can be drawn into 32-bit ARGB, so
    // only memory for the copy can be missing.
    pigmo::StageSpan converting("conversion");
    part.emplace(settings.progress, kDecodeEnd, kCopyEnd);
    BitmapHandle* converted = ahead.TakeCopy(*source);
    if (!converted) converted = ConvertTo32bppArgb(*source);
    converting.End();
    if (!converted) {
        outcome.failure = Failed(step, OutOfMemory, "not enough memory for the 32-bit copy");
        return;
    }
    if (converted != source.get()) source.reset(converted);

    step = ConvertStep::Quantize;
    pigmo::StageSpan counting("histogram");
    CellHistogram* const counted = ahead.Histogram(*source);
    counting.End();
    ClearFailureReason();
    part.emplace(settings.progress, kCopyEnd, kQuantizeEnd);
    QuantizeOutcome quantized = QuantizeBitmap(*source, settings, counted);
    part.reset();
    ahead.Release();
    if (quantized.status == QuantizeStatus::OverLimits) {
        outcome.failure = OverLimits(width, height, settings);
        return;
    }
    outcome.image = std::move(quantized.image);
    if (Stopped(settings)) {
        outcome.image.reset();
        outcome.failure = Failed(ConvertStep::Cancelled, Aborted, "");
        return;
    }
    outcome.width = width;
    outcome.height = height;
    outcome.failure = WriteIndices(*destination, *outcome.image, settings.threads);
    if (outcome.failure) return;

    step = ConvertStep::Save;
    ClearFailureReason();
    const pigmo::StageSpan saving("save");
    part.emplace(settings.progress, kQuantizeEnd, 1);
    const Status saved =
        destination->Latch(GdipSaveImageToFile(destination->NativeImage(), outputPath, &PngEncoderClsid, encoderParameters));
    if (saved == OutOfMemory)
        outcome.failure = Failed(step, OutOfMemory, "not enough memory to write the PNG file");
    else if (saved != Ok)
        outcome.failure = FailedOn(Stopped(settings) ? ConvertStep::Cancelled : step, *destination);
}

}  // namespace

ConvertOutcome ConvertFileToPng(const char* inputPath, const char* outputPath, const QuantizerSettings& settings,
                                const EncoderParameters* encoderParameters) {
    ConvertOutcome outcome;
    ConvertStep step = ConvertStep::Read;
    try {
        Convert(outcome, step, inputPath, outputPath, settings, encoderParameters);
    } catch (const std::bad_alloc&) {
        // Everything the sequence took is released by now. The decoders'
        // and the quantizer's shortages come without a status: their reason,
        // if they gave one, is the platform's for this thread.
        const std::string& why = FailureReason();
        outcome.failure = ConvertFailure{step, OutOfMemory, why.empty() ? "not enough memory" : why};
    }
    return outcome;
}

}  // namespace pigmo::adapters
