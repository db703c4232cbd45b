// A decoded bitmap converted from its embedded profile to sRGB.
#include "platform/gdiplus/apply_color_profile.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <lcms2.h>

#include "platform/gdiplus/lcms_context.h"

namespace Gdiplus {

namespace {

// Opens the profile bytes a bitmap carries and rewrites its colours in place as sRGB through
// lcms2. ApplyColorProfile matches the profile's colour space against the pixel format, then hands
// an indexed bitmap to TransformPalette and other bitmaps to TransformRows. Both get their
// transform from MakeTransform. Each step that can fail comes before the first write, which is how
// a false result leaves the bitmap as it was. The lcms2 objects share one context, which has to
// outlive them.
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// Alpha is ignored: 0xFF808080 counts as grey and 0xFF808081 does not. An empty palette passes the
// loop unchallenged, so the final return has to refuse it.
bool HasGreyPalette(const GpImage& image) {
    for (ARGB entry : image.palette) {
        BYTE r = (entry >> 16) & 0xFF, g = (entry >> 8) & 0xFF, b = entry & 0xFF;
        if (r != g || g != b) return false;
    }
    return !image.palette.empty();
}

// Grey with the sRGB tone curve: where a grey image's profile converts to.
Profile GreySrgbProfile(cmsContext context) {
    // The parameters of lcms2's curve type 4, in the order g, a, b, c, d: the result is (a*x +
    // b)^g from x = d upwards and c*x below it. At x = 0.04 the straight part applies and gives
    // 0.04 / 12.92, about 0.0031.
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(context, 4, srgb);
    if (!curve) return nullptr;
    Profile profile(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve));
    // The profile holds its own copy of the curve, so this one is freed whether or not the profile
    // was made.
    cmsFreeToneCurve(curve);
    return profile;
}

Transform MakeTransform(cmsContext context, const Profile& from, cmsUInt32Number inFormat, const Profile& to,
                        cmsUInt32Number outFormat) {
    // Callers pass profiles on without testing them, so one that could not be created is caught
    // here and ends as a null transform.
    if (!from || !to) return nullptr;
    // lcms2 leaves extra channels unwritten unless told to copy them; without the copy flag, alpha
    // would not reach a separate output buffer.
    return Transform(cmsCreateTransformTHR(context, from.get(), inFormat, to.get(), outFormat, INTENT_PERCEPTUAL,
                                           cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
}

// Palette entries are ARGB values, in memory the bytes blue, green, red, alpha.
bool TransformPalette(cmsContext context, GpImage& image, const Profile& embedded, bool grey) {
    Profile srgb(cmsCreate_sRGBProfileTHR(context));
    if (!grey) {
        Transform transform = MakeTransform(context, embedded, TYPE_BGRA_8, srgb, TYPE_BGRA_8);
        if (!transform) return false;
        // Input and output entries have the same four-byte layout, so the palette can be converted
        // over itself.
        cmsDoTransform(transform.get(), image.palette.data(), image.palette.data(),
                       static_cast<cmsUInt32Number>(image.palette.size()));
        return true;
    }
    Transform transform = MakeTransform(context, embedded, TYPE_GRAY_8, srgb, TYPE_BGR_8);
    if (!transform) return false;
    for (ARGB& entry : image.palette) {
        // The caller has checked that red, green and blue are equal, so the lowest byte, blue,
        // stands for the grey level.
        BYTE level = entry & 0xFF;
        BYTE bgr[3];
        cmsDoTransform(transform.get(), &level, bgr, 1);
        // The transform yields just three colour bytes, blue first, so alpha is carried over from
        // the old entry.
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

bool TransformRows(cmsContext context, GpImage& image, const Profile& from, cmsUInt32Number inFormat,
                   const Profile& to, cmsUInt32Number outFormat) {
    Transform transform = MakeTransform(context, from, inFormat, to, outFormat);
    if (!transform) return false;
    // Counts the pixels' bytes without the padding at the end of a row: five pixels of 24 bits
    // make 15 bytes. The formats that come here use whole bytes per pixel, so the division is
    // exact.
    std::size_t rowBytes = static_cast<std::size_t>(image.width) * (BitsInFormatCode(image.format) / 8);
    std::vector<BYTE> converted;
    try {
        converted.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        // Caught before any row has changed, so the caller can still report an untouched bitmap.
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

}  // namespace

bool ApplyColorProfile(GpImage& image) {
    // lcms2 takes the profile's length as a 32-bit number, so a longer one would be cut short by
    // the cast below.
    if (image.iccProfile.empty() || image.iccProfile.size() > 0xFFFFFFFFu) return false;
    // Declared first so that it outlives every profile and transform made in it.
    LcmsContext quiet = QuietLcmsContext();
    if (!quiet) return false;
    cmsContext context = quiet.get();
    Profile embedded(cmsOpenProfileFromMemTHR(context, image.iccProfile.data(),
                                              static_cast<cmsUInt32Number>(image.iccProfile.size())));
    if (!embedded) return false;
    cmsColorSpaceSignature space = cmsGetColorSpace(embedded.get());

    if (IsIndexedFormat(image.format)) {
        if (space == cmsSigRgbData) return TransformPalette(context, image, embedded, false);
        // A grey profile describes a single channel, so it can be applied to a palette only when
        // each entry is a grey.
        if (space == cmsSigGrayData && HasGreyPalette(image)) return TransformPalette(context, image, embedded, true);
        return false;
    }
    if (image.format == PixelFormat16bppGrayScale) {
        if (space != cmsSigGrayData) return false;
        // Grey pixels stay one channel, so the target must be a grey profile rather than the RGB
        // one. The temporary profile lives until the call has returned.
        return TransformRows(context, image, embedded, TYPE_GRAY_16, GreySrgbProfile(context), TYPE_GRAY_16);
    }
    cmsUInt32Number layout = RgbLayout(image.format);
    // A layout of 0 stops the formats RgbLayout does not list, such as the 16-bit RGB ones, which
    // therefore stay as stored.
    if (space != cmsSigRgbData || layout == 0) return false;
    return TransformRows(context, image, embedded, layout, Profile(cmsCreate_sRGBProfileTHR(context)), layout);
}

}  // namespace Gdiplus
