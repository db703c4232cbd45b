// BMP files: the 14-byte file header, then a device-independent bitmap
// whose rows start at the offset the file header gives.
#include <cstring>

#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/dib.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/failure_reason.h"

namespace Gdiplus::codecs {

namespace {

constexpr std::size_t kFileHeaderSize = 14;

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
    return DecodeDibPixels(file, header, pixelOffset, image);
}

}  // namespace Gdiplus::codecs
