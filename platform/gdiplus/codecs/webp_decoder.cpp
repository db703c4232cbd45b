// WebP through libwebp: 32bppARGB (straight alpha) when the file has alpha,
// 24bppRGB otherwise, decoded straight into the bitmap's rows. The ICC
// profile comes from the ICCP chunk of the extended format, the orientation
// and resolution from its EXIF chunk.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/gdiplus/codecs/byte_reader.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/lossless_webp_check.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/exif_block.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/orientation_and_resolution.h"

namespace Gdiplus::codecs {

namespace {

constexpr UINT kMaxWebpSide = 16383;
// Lossy coding can spend a small fraction of a bit on a pixel, so no bound
// follows from the format; libwebp's own encoder spends about a byte on
// 26000 pixels of one flat colour. A byte may stand for 65536 pixels, two
// and a half times that. Lossless coding can spend no bits at all on a
// pixel (libwebp writes one flat colour of any size in under 40 bytes at
// its fastest): the walk over the stream, not this budget, judges those.
constexpr std::uint64_t kWebpPixelsPerByte = 65536;

struct DemuxerDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// The ICC profile from the ICCP chunk, the orientation and resolution from
// the EXIF chunk.
void KeepIccProfileAndExif(const BYTE* data, std::size_t size, GpImage& image) {
    WebPData whole{data, size};
    std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemux(&whole));
    if (!demuxer) return;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk)) {
        image.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demuxer.get(), "EXIF", 1, &chunk)) {
        StoreExifFacts(image, ReadExifBlock(chunk.chunk.bytes, chunk.chunk.size));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

// Calls visit(tag, payload, present) for each chunk after the RIFF header,
// with its payload clipped to the file, until one is cut short or visit
// returns false.
template <typename Visit>
void ForEachChunk(const BYTE* data, std::size_t size, Visit visit) {
    ByteReader file{data, size};
    std::size_t at = 12;
    while (size - at >= 8) {
        std::uint64_t length = file.U32(at + 4);
        std::uint64_t present = std::min<std::uint64_t>(length, size - at - 8);
        if (!visit(data + at, data + at + 8, static_cast<std::size_t>(present))) return;
        if (present < length) return;
        at += 8 + static_cast<std::size_t>(length) + (length & 1);
        if (at > size) return;
    }
}

bool IsTag(const BYTE* tag, const char* name) { return std::memcmp(tag, name, 4) == 0; }

// The bytes of the chunks that code pixels (VP8, VP8L, ALPH), clipped to
// the file; the other chunks carry metadata only.
std::uint64_t ImageDataBytes(const BYTE* data, std::size_t size) {
    std::uint64_t bytes = 0;
    ForEachChunk(data, size, [&](const BYTE* tag, const BYTE*, std::size_t present) {
        if (IsTag(tag, "VP8 ") || IsTag(tag, "VP8L") || IsTag(tag, "ALPH")) bytes += present;
        return true;
    });
    return bytes;
}

// The lossless bitstream of a still image, when its first image chunk is
// VP8L: from that chunk's payload to the end of the file. libwebp reads a
// bitstream on past its chunk's size (into the padding byte of an odd one,
// at least), so a stream that runs a little long is not damaged for it.
std::pair<const BYTE*, std::size_t> LosslessBitstream(const BYTE* data, std::size_t size) {
    std::pair<const BYTE*, std::size_t> found{nullptr, 0};
    ForEachChunk(data, size, [&](const BYTE* tag, const BYTE* payload, std::size_t) {
        if (IsTag(tag, "VP8L")) found = {payload, static_cast<std::size_t>(data + size - payload)};
        return !IsTag(tag, "VP8L") && !IsTag(tag, "VP8 ");
    });
    return found;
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

// Lossless images whose pixels take more than kCheckFirstBytes as 32-bit
// pixels are walked, and lossy ones decoded into their last rows, before
// anything of their size is allocated. Below it a damaged file costs at
// most that much twice over (the bitmap and libwebp's own buffer, about
// 130 MB) and a fraction of a second before libwebp refuses it, and
// ordinary images (16 megapixels and under) pay nothing for the checks.

// WebPBitstreamFeatures::format
constexpr int kLossyFormat = 1;
constexpr int kLosslessFormat = 2;

// Whether an image is worth checking first: large, and coded in less than
// a bit a pixel on the whole. At a bit a pixel or more the data is an
// eighth of the pixel count in bytes, so what a damaged file makes us claim
// (some 8 bytes a pixel) stays within 64 times the file, as the other
// formats' budgets allow; and those files, photographs and noise, would pay
// the most for a check, their every pixel being coded.
bool WorthChecking(const WebPBitstreamFeatures& features, std::size_t dataBytes) {
    std::uint64_t pixels = std::uint64_t{static_cast<UINT>(features.width)} * static_cast<UINT>(features.height);
    return pixels * 4 > kCheckFirstBytes && std::uint64_t{dataBytes} * 8 < pixels;
}

// The budget for an image whose data is not walked.
Status CheckBudget(const BYTE* data, std::size_t size, UINT width, UINT height) {
    return CheckDecodeBudget("WebP", std::uint64_t{width} * height, ImageDataBytes(data, size), kWebpPixelsPerByte,
                             width, height);
}

// A lossless image is walked when it is large or when its data is smaller
// than the budget allows, and the walk's verdict is the check's: a damaged
// stream is refused (with the status libwebp gives for it), a plausible
// one goes on to libwebp whatever its size in bytes. Other images are held
// to the budget.
Status CheckLossless(const BYTE* data, std::size_t size, const WebPBitstreamFeatures& features) {
    const UINT width = static_cast<UINT>(features.width), height = static_cast<UINT>(features.height);
    auto [bitstream, bytes] = LosslessBitstream(data, size);
    if (!bitstream || features.format != kLosslessFormat) return CheckBudget(data, size, width, height);
    if (!WorthChecking(features, bytes)) {
        const Status budget = CheckBudget(data, size, width, height);
        if (budget == Ok) return Ok;
        ClearFailureReason();
    }
    switch (CheckLosslessWebp(bitstream, bytes)) {
    case LosslessVerdict::Plausible: return Ok;
    case LosslessVerdict::Truncated: return WebpFailed(VP8_STATUS_NOT_ENOUGH_DATA);
    case LosslessVerdict::Corrupt: SetFailureReason("WebP: corrupt lossless bitstream"); return InvalidParameter;
    }
    return Ok;
}

// A lossy stream shows damage only when its data runs out, and libwebp
// finds that only after decoding every row above into the image. A large
// lossy image is therefore decoded once into its last two rows alone: that
// parses every row's data, as the image needs, but holds only libwebp's
// row buffers. Valid large files pay one more decoding for it.
Status CheckLargeLossy(const BYTE* data, std::size_t size, const WebPBitstreamFeatures& features) {
    if (features.format != kLossyFormat || !WorthChecking(features, size)) return Ok;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return WebpFailed(VP8_STATUS_INVALID_PARAM);
    config.input = features;
    config.options.use_cropping = 1;
    config.options.crop_left = 0;
    config.options.crop_top = (features.height - 1) & ~1;  // libwebp crops from even rows
    config.options.crop_width = features.width;
    config.options.crop_height = features.height - config.options.crop_top;
    config.output.colorspace = MODE_BGRA;
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? Ok : WebpFailed(status);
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
    Status status = CheckBitmapSize(width, height, format, kMaxWebpSide);
    if (status != Ok) return status;
    status = CheckLossless(data, size, features);
    if (status != Ok) return status;
    status = CheckLargeLossy(data, size, features);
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
    KeepIccProfileAndExif(data, size, *decoded);
    image = std::move(decoded);
    return Ok;
}

}  // namespace Gdiplus::codecs
