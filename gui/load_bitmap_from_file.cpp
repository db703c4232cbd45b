#include "gui/load_bitmap_from_file.h"

#include "platform/shell/stream.h"

BitmapOwner LoadBitmapFromFile(const char* path) {
    IStream* stream = nullptr;
    if (FAILED(SHCreateStreamOnFileW(path, STGM_READ | STGM_SHARE_DENY_NONE, &stream))) return nullptr;
    BitmapOwner handle = LoadBitmapHandleFromStream(stream);
    stream->Release();
    return handle;
}
