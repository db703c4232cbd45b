// PNG fixtures written and read with libpng directly, independent of the
// program's own codecs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    std::uint8_t r, g, b, a;
};

void WriteRgbaPng(const std::string& path, int width, int height, const std::vector<Rgba>& pixels);

struct PalettePng {
    int width = 0;
    int height = 0;
    int colorType = -1;
    int bitDepth = 0;
    std::vector<Rgba> palette;          // PLTE with tRNS alpha (255 past its end)
    std::vector<std::uint8_t> indices;  // one per pixel, rows top to bottom
};

// Throws std::runtime_error when the file is not a readable PNG.
PalettePng ReadPng(const std::string& path);
