// WebP through libwebp: 32bppARGB (straight alpha) when the file has alpha,
// 24bppRGB otherwise, decoded straight into the bitmap's rows. The ICC
// profile comes from the ICCP chunk of the extended format.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"

namespace Gdiplus::codecs {

namespace {

constexpr UINT maxWebpSide = 16383;

void KeepIccProfile(const BYTE* data, std::size_t size, GpImage& image) {
    WebPData whole{data, size};
    WebPDemuxer* demuxer = WebPDemux(&whole);
    if (!demuxer) return;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk)) {
        image.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demuxer);
}

}  // namespace

bool IsWebp(const BYTE* data, std::size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

Status DecodeWebp(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    if (!IsWebp(data, size)) return UnknownImageFormat;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) return InvalidParameter;
    if (features.has_animation) return NotImplemented;
    PixelFormat format = features.has_alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    if (features.width <= 0 || features.height <= 0) return InvalidParameter;
    Status status = CheckBitmapSize(static_cast<UINT>(features.width), static_cast<UINT>(features.height), format,
                                    size, maxWebpSide);
    if (status != Ok) return status;

    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(static_cast<UINT>(features.width), static_cast<UINT>(features.height), format, decoded);
    if (status != Ok) return status;
    std::size_t bytes = decoded->ownPixels.size();
    const uint8_t* written =
        features.has_alpha ? WebPDecodeBGRAInto(data, size, decoded->scan0, bytes, decoded->stride)
                           : WebPDecodeBGRInto(data, size, decoded->scan0, bytes, decoded->stride);
    if (!written) return InvalidParameter;
    KeepIccProfile(data, size, *decoded);
    image = std::move(decoded);
    return Ok;
}

}  // namespace Gdiplus::codecs
