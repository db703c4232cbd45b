// A file converted to a palette PNG as the console tool converts it: the
// same decoders, the same copy of the colour description, the same
// quantizer and encoder, so the same bytes.
#include <string>

#include "adapters/indexed_bitmap.h"
#include "adapters/source_pixels.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "imaging/copy_color_description.h"
#include "imaging/create_bitmap.h"
#include "lib/png_output.h"
#include "platform/gdiplus/failure_reason.h"
#include "quantizer/quantize_rows.h"

using pigmo::lib::Fail;

namespace {

// The reason the platform gave, or its words for the status.
std::string ReasonFor(Gdiplus::Status status, const char* otherwise = nullptr) {
    const std::string& reason = Gdiplus::FailureReason();
    if (!reason.empty()) return reason;
    return otherwise ? otherwise : Gdiplus::DescribeStatus(status);
}

// The decoded file, or the status why not.
int Load(pigmo::lib::Reason& reason, const char* path, BitmapOwner& source) {
    Gdiplus::ClearFailureReason();
    source = LoadBitmapHandleFromFile(path);
    if (!source) return Fail(reason, PIGMO_ENOMEM, "not enough memory");
    const Gdiplus::Status loaded = source->GetLastStatus();
    if (loaded == Gdiplus::Ok) return PIGMO_OK;
    if (loaded == Gdiplus::OutOfMemory)
        return Fail(reason, PIGMO_ENOMEM, ReasonFor(loaded, "not enough memory to decode the image"));
    return Fail(reason, loaded == Gdiplus::ValueOverflow ? PIGMO_ELIMIT : PIGMO_EREAD, ReasonFor(loaded));
}

int Convert(pigmo_result& result, const pigmo::lib::Job& job, const char* input, const char* output) {
    BitmapOwner source;
    if (int status = Load(result.reason, input, source)) return status;

    const Gdiplus::UINT width = source->GetWidth();
    const Gdiplus::UINT height = source->GetHeight();
    BitmapOwner destination = CreateBitmap(width, height, Gdiplus::PixelFormat8bppIndexed);
    if (!destination || !destination->NativeImage())
        return Fail(result.reason, PIGMO_ENOMEM, "not enough memory for the 8-bit image");
    // The stored values are quantized as they are, so the output describes
    // its colours as the source did.
    CopyColorDescription(*source, *destination);

    BitmapHandle* converted = ConvertTo32bppArgb(*source);
    if (!converted) return Fail(result.reason, PIGMO_ENOMEM, "not enough memory for the 32-bit copy");
    if (converted != source.get()) source.reset(converted);

    {
        const SourcePixels pixels(*source, width, height);
        result.image.emplace(QuantizeRows(pixels.Rows(), job.quantizer));
    }
    result.width = width;
    result.height = height;
    if (WriteIndexedBitmap(*destination, *result.image) != IndexedWrite::Written ||
        destination->GetLastStatus() != Gdiplus::Ok) {
        result.image.reset();
        return Fail(result.reason, PIGMO_EINTERNAL, "the image could not be quantized");
    }
    source.reset();
    return pigmo::lib::SaveBitmap(result.reason, *destination, output, job);
}

}  // namespace

extern "C" {

int pigmo_convert_file(pigmo_result* result, const pigmo_settings* settings, const char* input_path,
                       const char* output_path) {
    if (!result) return PIGMO_EINVAL;
    result->image.reset();
    return pigmo::lib::Guarded(result->reason, [&] {
        if (!input_path || !*input_path) return Fail(result->reason, PIGMO_EINVAL, "no input file name");
        if (!output_path || !*output_path) return Fail(result->reason, PIGMO_EINVAL, "no output file name");
        const pigmo::lib::Job job = pigmo::lib::JobOf(settings);
        const pigmo::lib::CallScope scope(job);
        const int status = Convert(*result, job, input_path, output_path);
        if (status != PIGMO_OK && status != PIGMO_EWRITE) result->image.reset();
        return status;
    });
}

}  // extern "C"
