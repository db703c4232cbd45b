// Writing a result as a palette PNG, to a file or into memory.
#include "lib/png_output.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "adapters/indexed_bitmap.h"
#include "adapters/platform_scope.h"
#include "imaging/create_bitmap.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/png_encoder.h"

using pigmo::adapters::IndexedWrite;
using pigmo::adapters::PlatformScope;
using pigmo::adapters::WriteIndexedBitmap;
using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;

namespace pigmo::lib {

// Writes a result's palette and indices as PNG, either to a path or into a memory buffer. Both
// calls check the result, build the job with its progress, threads and platform scope, and copy
// the image into a fresh indexed bitmap. The file call then saves through the platform with
// encoder parameters, while the memory call runs the encoder directly on a stream and takes only
// the level from those parameters.
CompressionParameters::CompressionParameters(const Job& job)
    : useDefault_(job.compression == PIGMO_COMPRESSION_DEFAULT), level_(static_cast<std::uint32_t>(job.compression)) {
    // The default effort adds no parameter, so level_, which then holds -1 cast to unsigned, is
    // never passed on. Level 6 with a callback gives Count 2, the default with a callback 1, and
    // the default alone 0, for which Get returns null.
    if (!useDefault_)
        parameters_.Parameter[parameters_.Count++] = {Gdiplus::EncoderCompression, 1,
                                                      Gdiplus::EncoderParameterValueTypeLong, &level_};
    if (job.quantizer.progress)
        parameters_.Parameter[parameters_.Count++] = {Gdiplus::EncoderProgress, 1,
                                                      Gdiplus::EncoderParameterValueTypePointer, job.quantizer.progress};
}

// For the memory call, which needs a plain number: the encoder's own default stands in for
// PIGMO_COMPRESSION_DEFAULT.
int CompressionParameters::Level() const {
    return useDefault_ ? Gdiplus::DefaultPngCompression().level : static_cast<int>(level_);
}

}  // namespace pigmo::lib

namespace {

using pigmo::lib::Fail;
using pigmo::lib::OutOfMemory;

// Saves `bitmap` to `path` as GdipSaveImageToFile does (complete or not at
// all). PIGMO_ENOMEM, or PIGMO_EWRITE with the platform's reason.
int SaveBitmap(pigmo::lib::Reason& reason, BitmapHandle& bitmap, const char* path, const pigmo::lib::Job& job) {
    // Has to live through the save, because the level parameter points at a field inside it.
    const pigmo::lib::CompressionParameters compression(job);
    Gdiplus::ClearFailureReason();
    const Gdiplus::Status saved = bitmap.Latch(
        Gdiplus::GdipSaveImageToFile(bitmap.NativeImage(), path, &Gdiplus::PngEncoderClsid, compression.Get()));
    // Success is tested before the stop flag, so a stop asked for too late to prevent the save
    // still returns PIGMO_OK.
    if (saved == Gdiplus::Ok) return PIGMO_OK;
    if (saved == Gdiplus::OutOfMemory) return OutOfMemory(reason);
    // A stopped save comes back as a failed status too, so this is asked before the failure is
    // reported as PIGMO_EWRITE.
    if (job.quantizer.progress && job.quantizer.progress->Stopped()) return pigmo::lib::Cancelled(reason);
    const std::string& why = bitmap.LastReason();
    return Fail(reason, PIGMO_EWRITE, why.empty() ? Gdiplus::DescribeStatus(saved) : why);
}

// The result's palette and indices in a fresh indexed bitmap; null when
// memory runs out.
BitmapOwner IndexedBitmapOf(const pigmo_result& result) {
    BitmapOwner bitmap = CreateBitmap(result.width, result.height, Gdiplus::PixelFormat8bppIndexed);
    if (!bitmap || !bitmap->NativeImage()) return nullptr;
    // Both the write's outcome and the bitmap's own status must be good; a failure of either
    // yields null, which the callers report as PIGMO_ENOMEM.
    if (WriteIndexedBitmap(*bitmap, *result.image) != IndexedWrite::Written || bitmap->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    return bitmap;
}

// A result that holds an image, or the status why not.
int CheckResult(pigmo_result* result) {
    // A null result has no reason to write to, so the status alone tells. The callers run this
    // before Guarded, which needs result->reason.
    if (!result) return PIGMO_EINVAL;
    if (!result->image) return Fail(result->reason, PIGMO_ENOIMAGE, "the result holds no image");
    return PIGMO_OK;
}

}  // namespace

extern "C" {

int pigmo_write_png_file(pigmo_result* result, const pigmo_settings* settings, const char* path) {
    if (int status = CheckResult(result)) return status;
    return pigmo::lib::Guarded(result->reason, [&] {
        if (!path || !*path) return Fail(result->reason, PIGMO_EINVAL, "no file name");
        pigmo::lib::Job job = pigmo::lib::JobOf(settings);
        // Made before the platform scope, which is given job.quantizer and so sees the progress
        // pointer this sets.
        const pigmo::lib::CallProgress progress(job);
        const pigmo::lib::CallThreads threads(settings);
        const PlatformScope scope(job.quantizer);
        BitmapOwner bitmap = IndexedBitmapOf(*result);
        if (!bitmap) return OutOfMemory(result->reason);
        return SaveBitmap(result->reason, *bitmap, path, job);
    });
}

int pigmo_write_png_memory(pigmo_result* result, const pigmo_settings* settings, void** png, size_t* size) {
    if (int status = CheckResult(result)) return status;
    // A refusal up to here leaves the caller's variables untouched; after it they are null and 0
    // until the PNG is complete.
    if (!png || !size) return Fail(result->reason, PIGMO_EINVAL, "no place for the PNG");
    *png = nullptr;
    *size = 0;
    return pigmo::lib::Guarded(result->reason, [&] {
        pigmo::lib::Job job = pigmo::lib::JobOf(settings);
        const pigmo::lib::CallProgress progress(job);
        const pigmo::lib::CallThreads threads(settings);
        const PlatformScope scope(job.quantizer);
        BitmapOwner bitmap = IndexedBitmapOf(*result);
        if (!bitmap) return OutOfMemory(result->reason);

        char* bytes = nullptr;
        std::size_t length = 0;
        std::FILE* stream = open_memstream(&bytes, &length);
        if (!stream) return OutOfMemory(result->reason);
        const Gdiplus::PngCompression compression{pigmo::lib::CompressionParameters(job).Level(), job.quantizer.threads,
                                                  job.quantizer.progress};
        // Drops any reason left by earlier work, so the text read below belongs to this encoding.
        Gdiplus::ClearFailureReason();
        const Gdiplus::Status encoded = Gdiplus::EncodePng(*bitmap->NativeImage(), stream, compression);
        // Closing comes before any use of bytes and length, since open_memstream settles both only
        // on a flush or close. It is done even when encoding failed, so the stream is released
        // either way.
        const bool closed = std::fclose(stream) == 0;
        if (encoded != Gdiplus::Ok || !closed) {
            // The buffer stays the library's until success, so a failure frees it here; on success
            // it passes to the caller, who releases it with pigmo_free.
            std::free(bytes);
            // Asked before the shortage test, so a stop is not mistaken for lack of memory.
            if (progress.Stopped()) return pigmo::lib::Cancelled(result->reason);
            // A stream in memory fails to take bytes only for want of memory.
            const bool shortage =
                encoded == Gdiplus::Ok || encoded == Gdiplus::OutOfMemory || encoded == Gdiplus::Win32Error;
            if (shortage) return OutOfMemory(result->reason);
            const std::string& why = Gdiplus::FailureReason();
            return Fail(result->reason, PIGMO_EWRITE, why.empty() ? Gdiplus::DescribeStatus(encoded) : why);
        }
        *png = bytes;
        *size = length;
        // The cast gives the lambda one return type, int, to match its other returns.
        return static_cast<int>(PIGMO_OK);
    });
}

}  // extern "C"
