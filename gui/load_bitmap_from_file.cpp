// The dialog's loader: a read stream, the embedded profile applied.
#include "gui/load_bitmap_from_file.h"

#include "platform/gdiplus/failure_reason.h"
#include "platform/shell/stream.h"

using pigmo::imaging::BitmapOwner;
using pigmo::imaging::LoadBitmapHandleFromStream;

// Opens the file as a stream and passes it to the imaging loader. If opening fails, it returns
// null and records a reason; errors other than denied access or lack of memory read as "no such
// file".
BitmapOwner LoadBitmapFromFile(const char* path) {
    IStream* stream = nullptr;
    HRESULT opened = SHCreateStreamOnFileW(path, STGM_READ | STGM_SHARE_DENY_NONE, &stream);
    if (FAILED(opened)) {
        Gdiplus::SetFailureReason(opened == STG_E_ACCESSDENIED ? "permission denied"
                                  : opened == E_OUTOFMEMORY    ? "not enough memory"
                                                               : "no such file");
        return nullptr;
    }
    BitmapOwner handle = LoadBitmapHandleFromStream(stream);
    // Gives up this function's reference, whether or not a bitmap was loaded.
    stream->Release();
    return handle;
}
