// BMP files: the 14-byte file header, then a device-independent bitmap
// whose rows start at the offset the file header gives.
#include <cstring>

#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/dib.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/orientation_and_resolution.h"

namespace Gdiplus::codecs {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
// The pixels per metre across and down, in headers of 40 bytes and more.
constexpr std::size_t kResolutionOffset = kFileHeaderSize + 24;
constexpr UINT kResolutionHeaderSize = 40;

}  // namespace

bool IsBmp(const BYTE* data, std::size_t size) { return Matches(kBmpSignature, data, size); }

Status DecodeBmp(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    if (!IsBmp(data, size)) return UnknownImageFormat;
    ByteReader file{data, size};
    if (!file.Has(0, kFileHeaderSize)) {
        SetFailureReason("truncated BMP data");
        return InvalidParameter;
    }
    DibHeader header;
    Status status = ReadDibHeader(file, kFileHeaderSize, header);
    if (status != Ok) return status;
    // Some writers leave the pixel offset at 0; the rows then follow the tables.
    std::size_t pixelOffset = file.U32(10);
    if (pixelOffset == 0) pixelOffset = header.tablesEnd;
    status = DecodeDibPixels(file, header, pixelOffset, image);
    if (status == Ok && header.headerSize >= kResolutionHeaderSize)
        StoreResolution(*image, file.I32(kResolutionOffset), file.I32(kResolutionOffset + 4), ResolutionUnit::Metre);
    return status;
}

}  // namespace Gdiplus::codecs
