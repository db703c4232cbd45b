// WebP through libwebp: 32bppARGB (straight alpha) when the file has alpha,
// 24bppRGB otherwise, decoded straight into the bitmap's rows. The ICC
// profile comes from the ICCP chunk of the extended format.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gdiplus/codecs/byte_reader.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/failure_reason.h"

namespace Gdiplus::codecs {

namespace {

constexpr UINT maxWebpSide = 16383;
// Lossless coding can spend no bits at all on a pixel (prefix codes of one
// symbol), and lossy coding a small fraction of one, so no bound follows
// from the format. libwebp's own encoder spends about a byte on 26000
// pixels of one flat colour (4000 x 4000 in 680 bytes, 16383 x 16383 in
// 10 KB); a byte may stand for 65536 pixels, two and a half times that.
constexpr std::uint64_t webpPixelsPerByte = 65536;

struct DemuxerDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

void KeepIccProfile(const BYTE* data, std::size_t size, GpImage& image) {
    WebPData whole{data, size};
    std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemux(&whole));
    if (!demuxer) return;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk)) {
        image.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

// The bytes of the chunks that code pixels (VP8, VP8L, ALPH), clipped to
// the file; the other chunks carry metadata only.
std::uint64_t ImageDataBytes(const BYTE* data, std::size_t size) {
    ByteReader file{data, size};
    std::uint64_t bytes = 0;
    std::size_t at = 12;
    while (size - at >= 8) {
        std::uint64_t length = file.U32(at + 4);
        std::uint64_t present = std::min<std::uint64_t>(length, size - at - 8);
        if (std::memcmp(data + at, "VP8 ", 4) == 0 || std::memcmp(data + at, "VP8L", 4) == 0 ||
            std::memcmp(data + at, "ALPH", 4) == 0)
            bytes += present;
        if (present < length) break;
        at += 8 + static_cast<std::size_t>(length) + (length & 1);
        if (at > size) break;
    }
    return bytes;
}

const char* DescribeStatus(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP: unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated WebP data";
    case VP8_STATUS_SUSPENDED: return "WebP: decoding suspended";
    case VP8_STATUS_USER_ABORT: return "WebP: decoding aborted";
    case VP8_STATUS_INVALID_PARAM: return "WebP: invalid parameter";
    default: return "WebP: corrupt bitstream";
    }
}

Status WebpFailed(VP8StatusCode status) {
    if (status == VP8_STATUS_OUT_OF_MEMORY) return NotEnoughMemory();
    SetFailureReason(DescribeStatus(status));
    return InvalidParameter;
}

}  // namespace

bool IsWebp(const BYTE* data, std::size_t size) { return Matches(kWebpSignature, data, size); }

Status DecodeWebp(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    if (!IsWebp(data, size)) return UnknownImageFormat;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return WebpFailed(VP8_STATUS_INVALID_PARAM);
    VP8StatusCode parsed = WebPGetFeatures(data, size, &config.input);
    if (parsed != VP8_STATUS_OK) return WebpFailed(parsed);
    const WebPBitstreamFeatures& features = config.input;
    if (features.has_animation) {
        SetFailureReason("WebP: animations are not supported");
        return NotImplemented;
    }
    PixelFormat format = features.has_alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    if (features.width <= 0 || features.height <= 0) return WebpFailed(VP8_STATUS_BITSTREAM_ERROR);
    UINT width = static_cast<UINT>(features.width), height = static_cast<UINT>(features.height);
    Status status = CheckBitmapSize(width, height, format, maxWebpSide);
    if (status != Ok) return status;
    status = CheckDecodeBudget("WebP", std::uint64_t{width} * height, ImageDataBytes(data, size), webpPixelsPerByte,
                               width, height);
    if (status != Ok) return status;

    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(width, height, format, decoded);
    if (status == OutOfMemory) return NotEnoughMemory();
    if (status != Ok) return status;
    config.output.colorspace = features.has_alpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = decoded->scan0;
    config.output.u.RGBA.stride = decoded->stride;
    config.output.u.RGBA.size = decoded->ownPixels.size();
    VP8StatusCode decodedStatus = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (decodedStatus != VP8_STATUS_OK) return WebpFailed(decodedStatus);
    KeepIccProfile(data, size, *decoded);
    image = std::move(decoded);
    return Ok;
}

}  // namespace Gdiplus::codecs
