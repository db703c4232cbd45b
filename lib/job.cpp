// The settings of one library call, and its limits' check.
#include "lib/job.h"

#include <string>

#include "adapters/job_settings.h"
#include "platform/gdiplus/codecs/decode_budget.h"

using pigmo::adapters::JobSettings;
using pigmo::quantizer::QuantizerSettings;

namespace pigmo::lib {

// Turns a settings handle, or the defaults for null, into the job one library call works from.
// JobOf copies the values, then CallProgress hooks the caller's callback into that same job, so it
// must be made before the job's settings are handed to a step.
Job JobOf(const pigmo_settings* settings) {
    Job job;
    const pigmo_settings defaults;
    const pigmo_settings& from = settings ? *settings : defaults;
    QuantizerSettings requested;
    requested.alphaThreshold = from.alphaThreshold;
    requested.threads = from.threads;
    requested.maxSide = from.maxSide;
    requested.maxPixels = from.maxPixels;
    requested.refinePasses = static_cast<unsigned>(from.refinePasses);
    requested.maxColors = static_cast<std::uint32_t>(from.maxColors);
    requested.dither = from.dither;
    job.quantizer = JobSettings(requested);
    job.compression = from.compression;
    job.progress = from.progress;
    job.progressUser = from.progressUser;
    return job;
}

CallProgress::CallProgress(Job& job) : progress_(job.progress, job.progressUser) {
    // The job now points into this object, so the job's settings must not be used for work after
    // it is gone; without a callback the pointer is left alone.
    if (job.progress) job.quantizer.progress = &progress_;
}

// Takes its limits from the job, so the sentence names the ones in force for this call.
int OverLimits(Reason& reason, std::uint32_t width, std::uint32_t height, const Job& job) {
    return FailWith(reason, PIGMO_ELIMIT, [&] {
        return Gdiplus::codecs::OverLimitsReason(width, height, {job.quantizer.maxSide, job.quantizer.maxPixels});
    });
}

}  // namespace pigmo::lib
