// Decoding a stream with its embedded colour profile applied: the pixels
// (or, for indexed images, the palette) are converted to sRGB. A profile
// that is corrupt, of a colour space the pixels do not have, or that lcms2
// cannot build a transform from is ignored: the image loads as stored.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <lcms2.h>

#include "platform/gdiplus/codecs/codec.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image.h"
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

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

bool HasGreyPalette(const GpImage& image) {
    for (ARGB entry : image.palette) {
        BYTE r = (entry >> 16) & 0xFF, g = (entry >> 8) & 0xFF, b = entry & 0xFF;
        if (r != g || g != b) return false;
    }
    return !image.palette.empty();
}

// Grey with the sRGB tone curve: where a grey image's profile converts to.
Profile GreySrgbProfile() {
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    if (!curve) return nullptr;
    Profile profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return profile;
}

Transform MakeTransform(const Profile& from, cmsUInt32Number inFormat, const Profile& to,
                        cmsUInt32Number outFormat) {
    if (!from || !to) return nullptr;
    return Transform(cmsCreateTransform(from.get(), inFormat, to.get(), outFormat, INTENT_PERCEPTUAL,
                                        cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
}

// Palette entries are ARGB values, in memory the bytes blue, green, red, alpha.
bool TransformPalette(GpImage& image, const Profile& embedded, bool grey) {
    Profile srgb(cmsCreate_sRGBProfile());
    if (!grey) {
        Transform transform = MakeTransform(embedded, TYPE_BGRA_8, srgb, TYPE_BGRA_8);
        if (!transform) return false;
        cmsDoTransform(transform.get(), image.palette.data(), image.palette.data(),
                       static_cast<cmsUInt32Number>(image.palette.size()));
        return true;
    }
    Transform transform = MakeTransform(embedded, TYPE_GRAY_8, srgb, TYPE_BGR_8);
    if (!transform) return false;
    for (ARGB& entry : image.palette) {
        BYTE level = entry & 0xFF;
        BYTE bgr[3];
        cmsDoTransform(transform.get(), &level, bgr, 1);
        entry = (entry & 0xFF000000u) | (ARGB{bgr[2]} << 16) | (ARGB{bgr[1]} << 8) | bgr[0];
    }
    return true;
}

// The lcms2 layout of a direct pixel format; 0 for one it has no layout for.
cmsUInt32Number RgbLayout(PixelFormat format) {
    switch (format) {
    case PixelFormat24bppRGB: return TYPE_BGR_8;
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB: return TYPE_BGRA_8;
    case PixelFormat32bppPARGB: return TYPE_BGRA_8_PREMUL;
    case PixelFormat48bppRGB: return TYPE_BGR_16;
    case PixelFormat64bppARGB: return TYPE_BGRA_16;
    case PixelFormat64bppPARGB: return TYPE_BGRA_16_PREMUL;
    default: return 0;
    }
}

bool TransformRows(GpImage& image, const Profile& from, cmsUInt32Number inFormat, const Profile& to,
                   cmsUInt32Number outFormat) {
    Transform transform = MakeTransform(from, inFormat, to, outFormat);
    if (!transform) return false;
    std::size_t rowBytes = static_cast<std::size_t>(image.width) * (BitsInFormatCode(image.format) / 8);
    std::vector<BYTE> converted;
    try {
        converted.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (UINT y = 0; y < image.height; ++y) {
        BYTE* row = image.Row(y);
        std::memcpy(converted.data(), row, rowBytes);  // keeps the padding byte of 32bppRGB
        cmsDoTransform(transform.get(), row, converted.data(), image.width);
        std::memcpy(row, converted.data(), rowBytes);
    }
    return true;
}

bool ApplyProfile(GpImage& image) {
    Profile embedded(cmsOpenProfileFromMem(image.iccProfile.data(),
                                           static_cast<cmsUInt32Number>(image.iccProfile.size())));
    if (!embedded) return false;
    cmsColorSpaceSignature space = cmsGetColorSpace(embedded.get());

    if (IsIndexedFormat(image.format)) {
        if (space == cmsSigRgbData) return TransformPalette(image, embedded, false);
        if (space == cmsSigGrayData && HasGreyPalette(image)) return TransformPalette(image, embedded, true);
        return false;
    }
    if (image.format == PixelFormat16bppGrayScale) {
        if (space != cmsSigGrayData) return false;
        return TransformRows(image, embedded, TYPE_GRAY_16, GreySrgbProfile(), TYPE_GRAY_16);
    }
    cmsUInt32Number layout = RgbLayout(image.format);
    if (space != cmsSigRgbData || layout == 0) return false;
    return TransformRows(image, embedded, layout, Profile(cmsCreate_sRGBProfile()), layout);
}

// lcms2 reports a corrupt profile through its error handler; the profile is
// then simply not applied, so the report goes nowhere.
void IgnoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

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

    if (!image->iccProfile.empty() && image->iccProfile.size() <= 0xFFFFFFFFu) {
        cmsSetLogErrorHandler(IgnoreLcmsError);
        // Once applied, the pixels are sRGB and the profile no longer describes them.
        if (ApplyProfile(*image)) image->iccProfile.clear();
    }
    stream->AddRef();
    image->stream = stream;
    *bitmap = image.release();
    return Ok;
}

}  // namespace Gdiplus
