// How far a decoder has come, told to the decode's listener.
#include "platform/gdiplus/codecs/decode_progress.h"

namespace Gdiplus::codecs {

namespace {

// Passes a per-thread listener from the code that starts a decode to the first DecodeProgress made
// on that thread, which empties the slot, announces the bitmap's rows and, when destroyed,
// announces the end.
thread_local DecodeListener* current = nullptr;

}  // namespace

ScopedDecodeListener::ScopedDecodeListener(DecodeListener* listener) : previous_(current) { current = listener; }

// Puts back the outer listener even if a DecodeProgress has emptied the slot meanwhile.
ScopedDecodeListener::~ScopedDecodeListener() { current = previous_; }

DecodeProgress::DecodeProgress(GpImage& image) : listener_(current) {
    current = nullptr;
    if (!listener_) return;
    BitmapData rows{};
    rows.Width = image.width;
    rows.Height = image.height;
    rows.Stride = image.stride;
    rows.PixelFormat = image.format;
    rows.Scan0 = image.scan0;
    listener_->Started(&image, rows);
}

DecodeProgress::~DecodeProgress() {
    if (!listener_) return;
    listener_->Ended();
}

}  // namespace Gdiplus::codecs
