// The program's handle on one bitmap, with its latched status.
#include "imaging/bitmap_handle.h"

#include "platform/gdiplus/decode_listener.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image_codecs.h"

namespace pigmo::imaging {

using namespace Gdiplus;

// Being noexcept, it lets a null result skip the constructor. CreateBitmap also calls it directly,
// to have the memory before it makes a native bitmap.
void* BitmapHandle::operator new(std::size_t size) noexcept { return GdipAlloc(size); }

// The counterpart of GdipAlloc above; BitmapOwner's default deleter ends here, also for handles
// that CreateBitmap placed by hand.
void BitmapHandle::operator delete(void* ptr) noexcept { GdipFree(ptr); }

BitmapHandle::BitmapHandle(GpImage* nativeImage, Status creationStatus)
    : nativeImage_(nativeImage), lastStatus_(creationStatus) {
    // The reason is read on failure only: after a success the thread's text could belong to some
    // earlier call.
    if (creationStatus != Ok) KeepReason();
}

BitmapHandle::~BitmapHandle() {
    // Disposing fails only for a null image, which is never disposed.
    if (nativeImage_) (void)GdipDisposeImage(nativeImage_);
}

Status BitmapHandle::GetLastStatus() {
    // Copied before the reset, so a failure is reported once: a second call in a row returns Ok.
    Status status = lastStatus_;
    lastStatus_ = Ok;
    lastReason_.clear();
    return status;
}

Status BitmapHandle::Latch(Status status) {
    // Success leaves the stored status alone. If GetWidth fails and GetHeight then succeeds,
    // GetLastStatus still returns the failure of GetWidth.
    if (status == Ok) return status;
    lastStatus_ = status;
    // Must come before another platform call on this thread, which could replace the reason.
    KeepReason();
    return status;
}

// Without memory for the text the status alone tells the failure.
void BitmapHandle::KeepReason() noexcept {
    // Copying the text may throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        lastReason_ = FailureReason();
    } catch (...) {
        lastReason_.clear();
    }
}

UINT BitmapHandle::GetWidth() {
    UINT width = 0;
    if (Latch(GdipGetImageWidth(nativeImage_, &width)) != Ok) return 0;
    return width;
}

UINT BitmapHandle::GetHeight() {
    UINT height = 0;
    if (Latch(GdipGetImageHeight(nativeImage_, &height)) != Ok) return 0;
    return height;
}

PixelFormat BitmapHandle::GetPixelFormat() {
    PixelFormat format = PixelFormatUndefined;
    if (Latch(GdipGetImagePixelFormat(nativeImage_, &format)) != Ok) return PixelFormatUndefined;
    return format;
}

Status BitmapHandle::LockBits(const Rect& rect, UINT mode, PixelFormat format, BitmapData* data) {
    // The caller keeps `data` and passes the same record to UnlockBits, which ends the lock it
    // describes.
    return Latch(GdipBitmapLockBits(nativeImage_, &rect, mode, format, data));
}

Status BitmapHandle::UnlockBits(BitmapData* data) { return Latch(GdipBitmapUnlockBits(nativeImage_, data)); }

Status BitmapHandle::SetPalette(const ColorPalette* palette) {
    return Latch(GdipSetImagePalette(nativeImage_, palette));
}

namespace {

// The decoded image goes back to the platform when no handle can hold it.
BitmapOwner HandleOnLoaded(GpBitmap* native, Status status) {
    // The constructor reads the failure reason, so this runs straight after the call that gave
    // `status`. When the allocation yields null the constructor does not run and `native` still
    // has no owner.
    BitmapOwner handle(new BitmapHandle(native, status));
    if (!handle && native) (void)GdipDisposeImage(native);  // fails only for null
    return handle;
}

}  // namespace

BitmapOwner LoadBitmapHandleFromFile(const char* path) { return LoadBitmapHandleFromFile(path, nullptr); }

BitmapOwner LoadBitmapHandleFromFile(const char* path, DecodeListener* listener) {
    GpBitmap* native = nullptr;
    // A failed decode is not returned early: the status travels into the handle, where the caller
    // finds it with the reason.
    const Status status = PigmoCreateBitmapFromFile(path, listener, &native);
    return HandleOnLoaded(native, status);
}

BitmapOwner LoadBitmapHandleFromStream(IStream* stream) {
    GpBitmap* native = nullptr;
    const Status status = GdipCreateBitmapFromStreamICM(stream, &native);
    return HandleOnLoaded(native, status);
}

}  // namespace pigmo::imaging
