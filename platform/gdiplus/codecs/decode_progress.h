// How a decoder tells the listener of the decode (decode_listener.h) how far
// its rows are written. The listener is the one in force on the decoding
// thread.
#pragma once

#include "platform/gdiplus/decode_listener.h"
#include "platform/gdiplus/image.h"

namespace Gdiplus::codecs {

// Puts `listener` (may be null) in force on this thread while it lives.
class ScopedDecodeListener {
public:
    explicit ScopedDecodeListener(DecodeListener* listener);
    ~ScopedDecodeListener();
    ScopedDecodeListener(const ScopedDecodeListener&) = delete;
    ScopedDecodeListener& operator=(const ScopedDecodeListener&) = delete;

private:
    DecodeListener* previous_;
};

// Made by a decoder once its bitmap exists, and destroyed before the bitmap
// can be freed: it declares the decode ended then. It takes the listener for
// itself, so that decodes nested inside this one, or after it on the same
// thread, report nothing.
class DecodeProgress {
public:
    explicit DecodeProgress(GpImage& image);
    ~DecodeProgress();
    DecodeProgress(const DecodeProgress&) = delete;
    DecodeProgress& operator=(const DecodeProgress&) = delete;

    // Rows 0 to rows - 1 are final.
    void Reached(UINT rows) {
        if (listener_) listener_->Reached(rows);
    }

private:
    DecodeListener* listener_;
};

}  // namespace Gdiplus::codecs
