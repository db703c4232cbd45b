// The installed decoders and the choice among them by signature.
#include <new>
#include <string>

#include "platform/gdiplus/codecs/codec.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/failure_reason.h"

namespace Gdiplus::codecs {

namespace {

// ImageCodecInfo flags: a built-in decoder that supports bitmaps.
constexpr UINT decoderFlags = 0x2 /* decoder */ | 0x4 /* bitmaps */ | 0x10000 /* built in */;

constexpr BYTE fullMask[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr BYTE bmpSignature[] = {'B', 'M'};
constexpr BYTE jpegSignature[] = {0xFF, 0xD8, 0xFF};
constexpr BYTE gifSignatures[] = {'G', 'I', 'F', '8', '7', 'a', 'G', 'I', 'F', '8', '9', 'a'};
constexpr BYTE tiffSignatures[] = {'I', 'I', '*', 0, 'M', 'M', 0, '*', 'I', 'I', '+', 0, 'M', 'M', 0, '+'};
constexpr BYTE pngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr BYTE icoSignature[] = {0, 0, 1, 0};
constexpr BYTE webpSignature[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
constexpr BYTE webpMask[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

// Identifiers of this platform's own, one block per format; the last byte
// of Data4 tells decoder (0xD0) from format (0xF0).
constexpr GUID Id(std::uint16_t format, BYTE kind) {
    return GUID{0x5069676Du, format, 0x4D6F, {0x8C, 0x0D, 0xEC, 0x0D, 0xE5, 0x00, 0x00, kind}};
}

Decoder Make(std::uint16_t number, const char* name, const char* extensions, const char* mime, UINT sigCount,
             UINT sigSize, const BYTE* pattern, const BYTE* mask, bool (*matches)(const BYTE*, std::size_t),
             DecodeFunction decode) {
    ImageCodecInfo info{};
    info.Clsid = Id(number, 0xD0);
    info.FormatID = Id(number, 0xF0);
    info.CodecName = name;
    info.DllName = nullptr;
    info.FormatDescription = name;
    info.FilenameExtension = extensions;
    info.MimeType = mime;
    info.Flags = decoderFlags;
    info.Version = 1;
    info.SigCount = sigCount;
    info.SigSize = sigSize;
    info.SigPattern = pattern;
    info.SigMask = mask;
    return Decoder{info, matches, decode};
}

}  // namespace

const std::vector<Decoder>& Decoders() {
    static const std::vector<Decoder> decoders = {
        Make(1, "BMP", "*.BMP;*.DIB;*.RLE", "image/bmp", 1, 2, bmpSignature, fullMask, IsBmp, DecodeBmp),
        Make(2, "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", "image/jpeg", 1, 3, jpegSignature, fullMask, IsJpeg,
             DecodeJpeg),
        Make(3, "GIF", "*.GIF", "image/gif", 2, 6, gifSignatures, fullMask, IsGif, DecodeGif),
        Make(4, "TIFF", "*.TIF;*.TIFF", "image/tiff", 4, 4, tiffSignatures, fullMask, IsTiff, DecodeTiff),
        Make(5, "PNG", "*.PNG", "image/png", 1, 8, pngSignature, fullMask, IsPng, DecodePng),
        Make(6, "ICO", "*.ICO", "image/x-icon", 1, 4, icoSignature, fullMask, IsIco, DecodeIco),
        Make(7, "WEBP", "*.WEBP", "image/webp", 1, 12, webpSignature, webpMask, IsWebp, DecodeWebp),
    };
    return decoders;
}

Status DecodeImage(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    ClearFailureReason();
    if (!data && size > 0) return InvalidParameter;
    if (size == 0) {
        SetFailureReason("empty file");
        return UnknownImageFormat;
    }
    for (const Decoder& decoder : Decoders()) {
        if (!decoder.matches(data, size)) continue;
        try {
            Status status = decoder.decode(data, size, image);
            if (status == OutOfMemory && FailureReason().empty()) return NotEnoughMemory();
            if (status != Ok && FailureReason().empty())
                SetFailureReason(std::string(decoder.info.FormatDescription) + ": invalid file");
            return status;
        } catch (const std::bad_alloc&) {
            // The decoders hold their libraries' state in owners on their
            // own frames, so unwinding has released it.
            return NotEnoughMemory();
        }
    }
    SetFailureReason("not a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file");
    return UnknownImageFormat;
}

}  // namespace Gdiplus::codecs
