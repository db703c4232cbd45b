#include "gui/load_bitmap_from_file.h"

#include "platform/shell/stream.h"

BitmapOwner LoadBitmapFromFile(const char* path) {
    IStream* stream = nullptr;
    if (FAILED(SHCreateStreamOnFileW(path, STGM_READ | STGM_SHARE_DENY_NONE, &stream))) return nullptr;
    Gdiplus::GpBitmap* native = nullptr;
    Gdiplus::Status status = Gdiplus::GdipCreateBitmapFromStreamICM(stream, &native);
    BitmapOwner handle(new BitmapHandle(native, status));
    if (!handle && native) Gdiplus::GdipDisposeImage(native);
    stream->Release();
    return handle;
}
