// A file converted to a palette PNG through the same sequence as the
// console tool, so to the same bytes; the result keeps what was quantized.
#include <string>
#include <utility>

#include "adapters/convert_to_png.h"
#include "adapters/platform_scope.h"
#include "lib/job.h"
#include "lib/png_output.h"

using pigmo::adapters::ConvertFailure;
using pigmo::adapters::ConvertFileToPng;
using pigmo::adapters::ConvertOutcome;
using pigmo::adapters::ConvertStep;
using pigmo::adapters::PlatformScope;

using pigmo::lib::Fail;

namespace {

int StatusOf(const ConvertFailure& failure) {
    switch (failure.step) {
    // An overflow while reading means the image is over the size limits, so it is told apart from
    // a file that cannot be read.
    case ConvertStep::Read: return failure.status == Gdiplus::ValueOverflow ? PIGMO_ELIMIT : PIGMO_EREAD;
    case ConvertStep::Quantize:
    case ConvertStep::LockDestination: return PIGMO_EINTERNAL;
    case ConvertStep::Save: return PIGMO_EWRITE;
    case ConvertStep::Cancelled: return PIGMO_ECANCELED;
    }
    // Reached only by a step value outside the cases above; the switch has no default.
    return PIGMO_EINTERNAL;
}

int Convert(pigmo_result& result, const pigmo::lib::Job& job, const char* input, const char* output) {
    const pigmo::lib::CompressionParameters compression(job);
    try {
        ConvertOutcome outcome = ConvertFileToPng(input, output, job.quantizer, compression.Get());
        // Moved before the failure is looked at, so that an image already quantized survives a
        // failed save; the caller decides below whether it stays.
        result.image = std::move(outcome.image);
        result.width = outcome.width;
        result.height = outcome.height;
        if (!outcome.failure) return static_cast<int>(PIGMO_OK);
        if (outcome.failure->step == ConvertStep::Cancelled) return pigmo::lib::Cancelled(result.reason);
        // Tested before StatusOf, so a shortage in any step but a cancelled one gives PIGMO_ENOMEM
        // rather than that step's status. Its fixed reason needs no memory.
        if (outcome.failure->status == Gdiplus::OutOfMemory) return pigmo::lib::OutOfMemory(result.reason);
        return Fail(result.reason, StatusOf(*outcome.failure), outcome.failure->reason);
    } catch (const std::bad_alloc&) {
        return pigmo::lib::OutOfMemory(result.reason);
    }
}

}  // namespace

extern "C" {

int pigmo_convert_file(pigmo_result* result, const pigmo_settings* settings, const char* input_path,
                       const char* output_path) {
    // Without a result there is nowhere to keep a reason, so the status alone is returned.
    if (!result) return PIGMO_EINVAL;
    // Dropped before the names are checked: a call that fails early does not leave the previous
    // call's image behind.
    result->image.reset();
    // Guarded clears the old reason and turns exceptions into statuses, so none crosses the C
    // interface.
    return pigmo::lib::Guarded(result->reason, [&] {
        if (!input_path || !*input_path) return Fail(result->reason, PIGMO_EINVAL, "no input file name");
        if (!output_path || !*output_path) return Fail(result->reason, PIGMO_EINVAL, "no output file name");
        pigmo::lib::Job job = pigmo::lib::JobOf(settings);
        // These three objects stay in force until Convert has returned, then go in reverse order:
        // the platform scope, the threads, the progress.
        const pigmo::lib::CallProgress progress(job);
        const pigmo::lib::CallThreads threads(settings);
        const PlatformScope scope(job.quantizer);
        const int status = Convert(*result, job, input_path, output_path);
        // The image is kept on success and when only the writing failed; after a cancelled call,
        // for example, the result holds none.
        if (status != PIGMO_OK && status != PIGMO_EWRITE) result->image.reset();
        return status;
    });
}

}  // extern "C"
