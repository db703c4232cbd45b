// The result as an 8-bit indexed bitmap of the platform, and that bitmap
// saved as a palette PNG with the job's compression.
#pragma once

#include "imaging/bitmap_handle.h"
#include "lib/call_scope.h"

namespace pigmo::lib {

// Encoder parameters for the job's compression; null for the default.
class CompressionParameters {
public:
    explicit CompressionParameters(const Job& job);
    const Gdiplus::EncoderParameters* Get() const { return useDefault_ ? nullptr : &parameters_; }
    int Level() const;

private:
    bool useDefault_;
    std::uint32_t level_;
    Gdiplus::EncoderParameters parameters_{};
};

// Saves `bitmap` to `path` as GdipSaveImageToFile does (complete or not at
// all). PIGMO_ENOMEM, or PIGMO_EWRITE with the platform's reason.
int SaveBitmap(Reason& reason, BitmapHandle& bitmap, const char* path, const Job& job);

}  // namespace pigmo::lib
