// What one library call puts in force on its thread, and undoes when it
// returns: the settings' thread count and limits for the imaging platform,
// and a platform session of its own. Nothing of it outlives the call or
// is seen by another thread.
#pragma once

#include "lib/handles.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/threads/parallel.h"

namespace pigmo::lib {

// The settings of a call: the caller's, or the defaults for null.
struct Job {
    QuantizerSettings quantizer;
    int compression = PIGMO_COMPRESSION_DEFAULT;
};

Job JobOf(const pigmo_settings* settings);

// Ok when the image may be quantized under the job's limits; otherwise
// PIGMO_ELIMIT with the reason.
int CheckLimits(Reason& reason, std::uint32_t width, std::uint32_t height, const Job& job);

class CallScope {
public:
    explicit CallScope(const Job& job);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    pigmo::ScopedThreadCount threads_;
    Gdiplus::codecs::ScopedImageLimits limits_;
    Gdiplus::ULONG_PTR token_ = 0;
};

}  // namespace pigmo::lib
