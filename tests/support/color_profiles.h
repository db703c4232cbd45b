// ICC profiles made with lcms2 for tests, as the bytes a file would embed.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

inline std::vector<std::uint8_t> SavedProfile(cmsHPROFILE profile) {
    if (!profile) throw std::runtime_error("lcms2 could not make the profile");
    cmsUInt32Number size = 0;
    std::vector<std::uint8_t> bytes;
    if (cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    cmsCloseProfile(profile);
    if (bytes.empty()) throw std::runtime_error("lcms2 could not save the profile");
    return bytes;
}

// A wide-gamut RGB space unlike sRGB: red 0.64/0.33, green 0.21/0.71, blue
// 0.15/0.06, D65 white, a plain 2.2 curve.
inline std::vector<std::uint8_t> WideRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return SavedProfile(profile);
}

inline std::vector<std::uint8_t> GreyProfile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return SavedProfile(profile);
}

// An output profile of CMYK data with no tags: enough for its header to say
// what it describes.
inline std::vector<std::uint8_t> CmykProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    if (profile) {
        cmsSetDeviceClass(profile, cmsSigOutputClass);
        cmsSetColorSpace(profile, cmsSigCmykData);
        cmsSetPCS(profile, cmsSigLabData);
    }
    return SavedProfile(profile);
}

// Bytes that no ICC reader accepts: a wide RGB profile whose 'acsp'
// signature at offset 36 is broken.
inline std::vector<std::uint8_t> CorruptProfile() {
    std::vector<std::uint8_t> bytes = WideRgbProfile();
    bytes.at(36) = 'x';
    return bytes;
}
