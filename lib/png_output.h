// The job's compression as the PNG encoder takes it.
#pragma once

#include "imaging/bitmap_handle.h"
#include "lib/job.h"
#include "platform/gdiplus/image_codecs.h"

namespace pigmo::lib {

// Encoder parameters for the job's compression and progress; null for the
// default compression without progress.
class CompressionParameters {
public:
    explicit CompressionParameters(const Job& job);
    const Gdiplus::EncoderParameters* Get() const { return parameters_.Count == 0 ? nullptr : &parameters_; }
    int Level() const;

private:
    bool useDefault_;
    std::uint32_t level_;
    Gdiplus::EncoderParameters parameters_{};
};

}  // namespace pigmo::lib
