// The installed decoders and the choice among them by signature.
#include <algorithm>
#include <new>
#include <string>

#include "platform/gdiplus/codecs/codec.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/failure_reason.h"

namespace Gdiplus::codecs {

namespace {

// ImageCodecInfo flags: a built-in decoder that supports bitmaps.
constexpr UINT kDecoderFlags = 0x2 /* decoder */ | 0x4 /* bitmaps */ | 0x10000 /* built in */;

// Identifiers of this platform's own, one block per format; the last byte
// of Data4 tells decoder (0xD0) from format (0xF0).
constexpr GUID Id(std::uint16_t format, BYTE kind) {
    // The format number goes into Data2 and the kind into the last byte, so the two identifiers of
    // one format differ in that byte alone: PNG, number 5, gets
    // 5069676D-0005-4D6F-8C0D-EC0DE50000D0 as decoder and the same ending in F0 as format.
    return GUID{0x5069676Du, format, 0x4D6F, {0x8C, 0x0D, 0xEC, 0x0D, 0xE5, 0x00, 0x00, kind}};
}

// Both identifiers derive from number, so two decoders must not share one. listedAt is the
// decoder's place in the sentence UnknownFormatReason builds and has no say in the order of
// matching.
Decoder Make(std::uint16_t number, const char* name, const char* extensions, const char* mime,
             const Signature& signature, const char* listedName, int listedAt,
             bool (*matches)(const BYTE*, std::size_t), DecodeFunction decode) {
    ImageCodecInfo info{};
    info.Clsid = Id(number, 0xD0);
    info.FormatID = Id(number, 0xF0);
    info.CodecName = name;
    info.DllName = nullptr;
    info.FormatDescription = name;
    info.FilenameExtension = extensions;
    info.MimeType = mime;
    info.Flags = kDecoderFlags;
    info.Version = 1;
    // SigSize is the length of one pattern, not of the table: GIF has count 2 and size 6 for its
    // twelve pattern bytes.
    info.SigCount = signature.count;
    info.SigSize = signature.size;
    info.SigPattern = signature.patterns;
    info.SigMask = signature.masks;
    return Decoder{info, listedName, listedAt, matches, decode};
}

}  // namespace

const std::vector<Decoder>& Decoders() {
    // Built on the first call and shared by every later one. DecodeImage and CheckSignature try
    // the entries in this order and stop at the first match.
    static const std::vector<Decoder> decoders = {
        Make(1, "BMP", "*.BMP;*.DIB;*.RLE", "image/bmp", kBmpSignature, "BMP", 3, IsBmp, DecodeBmp),
        Make(2, "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", "image/jpeg", kJpegSignature, "JPEG", 1, IsJpeg, DecodeJpeg),
        Make(3, "GIF", "*.GIF", "image/gif", kGifSignature, "GIF", 2, IsGif, DecodeGif),
        Make(4, "TIFF", "*.TIF;*.TIFF", "image/tiff", kTiffSignature, "TIFF", 4, IsTiff, DecodeTiff),
        Make(5, "PNG", "*.PNG", "image/png", kPngSignature, "PNG", 0, IsPng, DecodePng),
        Make(6, "ICO", "*.ICO", "image/x-icon", kIcoSignature, "ICO", 5, IsIco, DecodeIco),
        Make(7, "WEBP", "*.WEBP", "image/webp", kWebpSignature, "WebP", 6, IsWebp, DecodeWebp),
    };
    return decoders;
}

std::string UnknownFormatReason() {
    const std::vector<Decoder>& decoders = Decoders();
    std::vector<const char*> names(decoders.size());
    // The listedAt values must be 0 up to the number of decoders less one, each used once: at()
    // throws on a larger one, and a repeated one would leave another slot null for the loop below
    // to append.
    for (const Decoder& decoder : decoders) names.at(static_cast<std::size_t>(decoder.listedAt)) = decoder.listedName;
    std::string reason = "not a ";
    for (std::size_t k = 0; k < names.size(); ++k) {
        // With seven names, k = 6 gets " or " and k = 1 to 5 get a comma: "not a PNG, JPEG, GIF,
        // BMP, TIFF, ICO or WebP file".
        if (k > 0) reason += k + 1 == names.size() ? " or " : ", ";
        reason += names[k];
    }
    return reason + " file";
}

Status MakeRoomForFile(std::uint64_t size, std::vector<BYTE>& bytes) {
    static_assert(kMaxEncodedBytes == std::uint64_t{1} << 30, "the reason below names the limit");
    // A file of exactly 1 GiB passes. Checking the 64-bit size first keeps the cast below from
    // cutting it short where size_t has 32 bits.
    if (size > kMaxEncodedBytes) {
        SetFailureReason("file of " + std::to_string(size) + " bytes is over the limit of 1 GiB");
        return ValueOverflow;
    }
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory();
    }
    return Ok;
}

// Every signature, and the icon's count of images after it, lies within
// the bytes the check is given.
static_assert(kSignatureBytes >= kWebpSignature.size && kSignatureBytes >= kGifSignature.size &&
              kSignatureBytes >= kPngSignature.size && kSignatureBytes >= kTiffSignature.size &&
              kSignatureBytes >= kJpegSignature.size && kSignatureBytes >= kBmpSignature.size &&
              kSignatureBytes >= kIcoSignature.size + 2);

Status CheckSignature(const BYTE* data, std::size_t size) {
    // Judging no more than kSignatureBytes lets a caller pass just the head of a file; Ok says
    // that a decoder recognises it, not that it will decode.
    const std::size_t judged = std::min(size, kSignatureBytes);
    for (const Decoder& decoder : Decoders())
        if (decoder.matches(data, judged)) return Ok;
    SetFailureReason(UnknownFormatReason());
    return UnknownImageFormat;
}

Status DecodeImage(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    // A reason left by an earlier call would make the empty() tests below take it for this
    // decoder's own.
    ClearFailureReason();
    if (!data && size > 0) return InvalidParameter;
    if (size == 0) {
        SetFailureReason("empty file");
        return UnknownImageFormat;
    }
    for (const Decoder& decoder : Decoders()) {
        // The first match settles the format: if its decoder fails, that status is returned and no
        // later decoder is tried.
        if (!decoder.matches(data, size)) continue;
        try {
            Status status = decoder.decode(data, size, image);
            if (status == OutOfMemory && FailureReason().empty()) return NotEnoughMemory();
            // A reason the decoder set itself is kept, being more exact than this general one.
            if (status != Ok && FailureReason().empty())
                SetFailureReason(std::string(decoder.info.FormatDescription) + ": invalid file");
            return status;
        } catch (const std::bad_alloc&) {
            // The decoders hold their libraries' state in owners on their
            // own frames, so unwinding has released it.
            return NotEnoughMemory();
        }
    }
    return CheckSignature(data, size);
}

}  // namespace Gdiplus::codecs
