/*
 * Turns a caller's settings into a job, checks an image's size against it and puts its thread
 * count and limits in force around a platform session. JobOf comes first, since both CheckLimits
 * and CallScope work from the job it returns.
 */
#include "lib/call_scope.h"

#include <string>

namespace pigmo::lib {

Job JobOf(const pigmo_settings* settings) {
    Job job;
    const pigmo_settings defaults;
    const pigmo_settings& from = settings ? *settings : defaults;
    const unsigned cpus = pigmo::AllowedCpus();
    job.quantizer.alphaThreshold = from.alphaThreshold;
    // Zero and anything above the allowed CPUs both become the CPU count: with 8 CPUs, 0 and 12
    // give 8, while 3 stays 3.
    job.quantizer.threads = from.threads == 0 || from.threads > cpus ? cpus : from.threads;
    job.quantizer.maxSide = from.maxSide;
    job.quantizer.maxPixels = from.maxPixels;
    job.quantizer.refinePasses = static_cast<unsigned>(from.refinePasses);
    job.quantizer.maxColors = static_cast<std::uint32_t>(from.maxColors);
    job.quantizer.dither = from.dither;
    job.compression = from.compression;
    return job;
}

int CheckLimits(Reason& reason, std::uint32_t width, std::uint32_t height, const Job& job) {
    if (WithinLimits(width, height, job.quantizer)) return PIGMO_OK;
    const std::uint64_t maxPixels = job.quantizer.maxPixels;
    // The built-in maximum is written as a power; a limit the caller set is written in digits.
    const std::string pixels = maxPixels == kMaxQuantizedPixels ? "2^30" : std::to_string(maxPixels);
    const std::string side = std::to_string(job.quantizer.maxSide);
    return Fail(reason, PIGMO_ELIMIT,
                "image of " + std::to_string(width) + " \u00d7 " + std::to_string(height) +
                    " pixels is over the limit of " + side + " \u00d7 " + side + " or " + pixels + " pixels");
}

// The members are set before the body starts the platform. On the way out the destructor's body
// shuts it down first, then the limits and the thread count go, in reverse order.
CallScope::CallScope(const Job& job)
    : threads_(job.quantizer.threads), limits_({job.quantizer.maxSide, job.quantizer.maxPixels}) {
    const Gdiplus::GdiplusStartupInput input;
    // The start fails only on a bad startup record, and this one is the
    // default; were it to fail, every imaging call would say so.
    (void)Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}

CallScope::~CallScope() { Gdiplus::GdiplusShutdown(token_); }

}  // namespace pigmo::lib
