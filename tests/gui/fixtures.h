// Test images written in code: PNG and TIFF files with an optional
// embedded colour profile, and profiles made with lcms2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pixels as 0xAARRGGBB, rows top-down.
struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

enum class PngKind { Rgba, Rgb, Grey };

// Writes the image; Rgb drops alpha, Grey keeps the green channel. False on failure.
bool WritePng(const std::string& path, const TestImage& image, PngKind kind,
              const std::vector<std::uint8_t>& iccProfile = {});
// An 8-bit RGB TIFF; the profile bytes go in unchecked.
bool WriteRgbTiff(const std::string& path, const TestImage& image, const std::vector<std::uint8_t>& iccProfile);
bool WriteBytes(const std::string& path, const std::string& bytes);

// RGB with sRGB primaries and white, but a linear (gamma 1.0) tone curve.
std::vector<std::uint8_t> LinearRgbProfile();
// Grey with a linear tone curve.
std::vector<std::uint8_t> LinearGreyProfile();

// A width x height gradient with more than 256 colours, opaque.
TestImage Gradient(int width, int height);
// One colour everywhere.
TestImage Solid(int width, int height, std::uint32_t argb);
