#include "lib/job.h"

#include <string>

#include "adapters/job_settings.h"

namespace pigmo::lib {

Job JobOf(const pigmo_settings* settings) {
    Job job;
    const pigmo_settings defaults;
    const pigmo_settings& from = settings ? *settings : defaults;
    QuantizerSettings requested;
    requested.alphaThreshold = from.alphaThreshold;
    requested.threads = from.threads;
    requested.maxSide = from.maxSide;
    requested.maxPixels = from.maxPixels;
    job.quantizer = JobSettings(requested);
    job.compression = from.compression;
    return job;
}

int CheckLimits(Reason& reason, std::uint32_t width, std::uint32_t height, const Job& job) {
    if (WithinLimits(width, height, job.quantizer)) return PIGMO_OK;
    return FailWith(reason, PIGMO_ELIMIT, [&] {
        const std::uint64_t maxPixels = job.quantizer.maxPixels;
        const std::string pixels = maxPixels == kMaxQuantizedPixels ? "2^30" : std::to_string(maxPixels);
        const std::string side = std::to_string(job.quantizer.maxSide);
        return "image of " + std::to_string(width) + " \u00d7 " + std::to_string(height) +
               " pixels is over the limit of " + side + " \u00d7 " + side + " or " + pixels + " pixels";
    });
}

}  // namespace pigmo::lib
