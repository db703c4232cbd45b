// The job's settings: the thread count capped by the CPUs, the limits taken.
#include "adapters/job_settings.h"

#include "platform/threads/parallel.h"

namespace pigmo::adapters {

using quantizer::kMaxQuantizedPixels;
using quantizer::kMaxQuantizedSide;
using quantizer::QuantizerSettings;

// With 8 CPUs allowed, requests for 0 and 12 both give 8, while 3 stays 3.
unsigned CappedThreadCount(unsigned threads, unsigned allowedCpus) {
    return threads == 0 || threads > allowedCpus ? allowedCpus : threads;
}

QuantizerSettings JobSettings(QuantizerSettings requested) {
    requested.threads = CappedThreadCount(requested.threads, pigmo::AllowedCpus());
    // Zero needs its own test: it is below the built-in side, so the upper bound alone would let
    // it through unchanged.
    if (requested.maxSide == 0 || requested.maxSide > kMaxQuantizedSide) requested.maxSide = kMaxQuantizedSide;
    if (requested.maxPixels == 0 || requested.maxPixels > kMaxQuantizedPixels)
        requested.maxPixels = kMaxQuantizedPixels;
    return requested;
}

}  // namespace pigmo::adapters
