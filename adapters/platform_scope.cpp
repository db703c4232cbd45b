// The imaging platform started, with the job's ambient part in force.
#include "adapters/platform_scope.h"

namespace pigmo::adapters {

using quantizer::kMaxQuantizedPixels;
using quantizer::kMaxQuantizedSide;
using quantizer::QuantizerSettings;

// The decoders and the bitmaps refuse what the job's limits refuse, at
// most: their built-in limits are the settings' own.
static_assert(Gdiplus::codecs::kMaxImageSide == kMaxQuantizedSide);
static_assert(Gdiplus::kMaxBitmapPixels - 1 == kMaxQuantizedPixels);

PlatformScope::PlatformScope(const QuantizerSettings& job)
    : threads_(job.threads), limits_({job.maxSide, job.maxPixels}) {
    if (!pigmo::PoolInScope()) poolScope_.emplace(pool_.emplace());
    const Gdiplus::GdiplusStartupInput input;
    // The start fails only on a bad startup record, and this one is the
    // default; were it to fail, every imaging call would say so.
    (void)Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}

PlatformScope::~PlatformScope() { Gdiplus::GdiplusShutdown(token_); }

}  // namespace pigmo::adapters
