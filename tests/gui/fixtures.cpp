// Test images written in code for the dialog's tests.
#include "fixtures.h"

#include <cstdio>

#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

namespace {

// Writes small pictures to disk as PNG or TIFF, and makes the pixel patterns and ICC profiles that
// go into them. Pixels are 0xAARRGGBB words, from which Byte takes one channel: shift 16 for red,
// 8 for green, 0 for blue, 24 for alpha. The profile builders return plain bytes for the writers'
// iccProfile argument, where an empty vector means that no profile is embedded. The writers report
// failure by returning false.
std::uint8_t Byte(std::uint32_t value, int shift) { return static_cast<std::uint8_t>((value >> shift) & 0xFF); }

// Takes over the profile and closes it on every path. A null profile or a failed size query gives
// an empty vector.
std::vector<std::uint8_t> SaveProfile(cmsHPROFILE profile) {
    std::vector<std::uint8_t> bytes;
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size; the second fills the buffer.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    if (profile) cmsCloseProfile(profile);
    return bytes;
}

}  // namespace

bool WritePng(const std::string& path, const TestImage& image, PngKind kind,
              const std::vector<std::uint8_t>& iccProfile) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // This becomes true only after png_write_end has returned, so an error in any earlier libpng
    // call leaves it false.
    bool ok = false;
    // On an error libpng jumps back here with a non-zero value, which skips the block and goes on
    // to the cleanup below.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        int colorType = kind == PngKind::Rgba ? PNG_COLOR_TYPE_RGBA
                        : kind == PngKind::Rgb ? PNG_COLOR_TYPE_RGB
                                               : PNG_COLOR_TYPE_GRAY;
        png_set_IHDR(png, info, image.width, image.height, 8, colorType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The profile has to be set before png_write_info, which writes the chunks that precede
        // the image data.
        if (!iccProfile.empty())
            png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, iccProfile.data(),
                         static_cast<png_uint_32>(iccProfile.size()));
        png_write_info(png, info);
        std::vector<png_byte> row;
        for (int y = 0; y < image.height; ++y) {
            row.clear();
            for (int x = 0; x < image.width; ++x) {
                std::uint32_t p = image.At(x, y);
                if (kind == PngKind::Grey) {
                    // Grey files take the green channel alone: 0xFF336699 is written as 0x66.
                    row.push_back(Byte(p, 8));
                    continue;
                }
                row.insert(row.end(), {Byte(p, 16), Byte(p, 8), Byte(p, 0)});
                if (kind == PngKind::Rgba) row.push_back(Byte(p, 24));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first in the condition so that the file is closed even when writing failed. It
    // also flushes, so a late write error counts as failure.
    return std::fclose(file) == 0 && ok;
}

bool WriteRgbTiff(const std::string& path, const TestImage& image, const std::vector<std::uint8_t>& iccProfile) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The whole image is one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, image.height);
    if (!iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(iccProfile.size()), iccProfile.data());
    bool ok = true;
    std::vector<std::uint8_t> row;
    for (int y = 0; y < image.height && ok; ++y) {
        row.clear();
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t p = image.At(x, y);
            row.insert(row.end(), {Byte(p, 16), Byte(p, 8), Byte(p, 0)});
        }
        // The first row that fails ends the loop; the file is still closed below.
        ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

// The length comes from the string's size, so the bytes may include zeros.
bool WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::vector<std::uint8_t> LinearRgbProfile() {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // With gamma 1.0 samples are proportional to light: 128 of 255 stands for about half, unlike
    // in a profile with a usual display curve.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // One curve serves all three channels, so it is freed once; the profile holds its own copy.
    cmsFreeToneCurve(linear);
    return SaveProfile(profile);
}

std::vector<std::uint8_t> LinearGreyProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return SaveProfile(profile);
}

// Both sides must be at least 2, because the divisors are width - 1 and height - 1. Red grows to
// the right, green downwards, blue along the diagonal. In a 5 x 3 image the pixel at x 4, y 1 has
// red 255, green 127 and blue 5 * 255 / 6 = 212.
TestImage Gradient(int width, int height) {
    TestImage image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(0xFF000000u | (static_cast<std::uint32_t>(x * 255 / (width - 1)) << 16) |
                                   (static_cast<std::uint32_t>(y * 255 / (height - 1)) << 8) |
                                   static_cast<std::uint32_t>((x + y) * 255 / (width + height - 2)));
    return image;
}

TestImage Solid(int width, int height, std::uint32_t argb) {
    // Widening the width first makes the product a size_t rather than an int.
    return TestImage{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb)};
}
