// The imaging platform started, with the part of a job its calls cannot be
// given put in force on the calling thread, for as long as the scope lives.
// The programs hold one around their run, the library one around each call.
#pragma once

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/gdiplus.h"
#include <optional>

#include "platform/threads/parallel.h"
#include "platform/threads/task_pool.h"
#include "quantizer/quantizer_settings.h"

namespace pigmo::adapters {

// GdipCreateBitmapFromFile and its stream form take no limits and no thread
// count, and drawing (GdipDrawImageRectI) and the PNG encoder behind
// GdipSaveImageToFile no thread count: those calls read the job's limits
// and threads from the calling thread, where this scope puts them.
// Everything else is handed the job's settings as an argument. Where no
// pool of threads is in force yet (a program's run), the scope keeps one
// for the job, so that its stages wake threads instead of starting them.
class PlatformScope {
public:
    explicit PlatformScope(const quantizer::QuantizerSettings& job);
    ~PlatformScope();
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;

private:
    std::optional<pigmo::TaskPool> pool_;
    std::optional<pigmo::ScopedTaskPool> poolScope_;
    pigmo::ScopedThreadCount threads_;
    Gdiplus::codecs::ScopedImageLimits limits_;
    Gdiplus::ULONG_PTR token_ = 0;
};

}  // namespace pigmo::adapters
