// Decoding a stream with its embedded colour profile applied (see
// apply_color_profile.h).
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/gdiplus/apply_color_profile.h"
#include "platform/gdiplus/codecs/codec.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/image_codecs.h"
#include "platform/shell/stream.h"

namespace Gdiplus {

namespace {

constexpr ULONG ReadChunk = 1u << 20;

Status ReadWholeStream(IStream& stream, std::vector<BYTE>& data) {
    std::uint64_t size = 0;
    if (FAILED(stream.GetSize(&size)) || FAILED(stream.SeekTo(0))) {
        SetFailureReason("the file cannot be read");
        return Win32Error;
    }
    Status status = codecs::MakeRoomForFile(size, data);
    if (status != Ok) return status;
    std::size_t done = 0;
    while (done < data.size()) {
        ULONG want = static_cast<ULONG>(std::min<std::size_t>(ReadChunk, data.size() - done));
        ULONG got = 0;
        if (FAILED(stream.Read(data.data() + done, want, &got))) {
            SetFailureReason("the file cannot be read");
            return Win32Error;
        }
        if (got == 0) break;  // the file shrank: decode what is there
        done += got;
    }
    data.resize(done);
    return Ok;
}

}  // namespace

Status GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap) {
    if (!bitmap) return InvalidParameter;
    *bitmap = nullptr;
    if (!stream) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;

    std::vector<BYTE> data;
    Status status = ReadWholeStream(*stream, data);
    if (status != Ok) return status;
    std::unique_ptr<GpImage> image;
    status = codecs::DecodeImage(data.data(), data.size(), image);
    if (status != Ok) return status;
    if (!image) return GenericError;

    // Once applied, the pixels are sRGB and the profile no longer describes them.
    if (ApplyColorProfile(*image)) image->iccProfile.clear();
    stream->AddRef();
    try {
        // Should the record not be had, the deleter runs at once.
        image->keepAlive.reset(stream, [](IStream* held) { held->Release(); });
    } catch (const std::bad_alloc&) {
        return codecs::NotEnoughMemory();
    }
    *bitmap = image.release();
    return Ok;
}

}  // namespace Gdiplus
