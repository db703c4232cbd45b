// Images built in code for the core's tests, as the plain rows of pixels the
// quantizer reads, and the core's result as palette and bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "quantizer/pixel_rows.h"
#include "quantizer/quantize_rows.h"
#include "quantizer/quantizer_settings.h"

constexpr std::uint32_t Argb(int a, int r, int g, int b) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// Packed ARGB pixels, top row first, as the quantizer reads them: each
// word, little-endian, is blue, green, red and alpha. The pixels must
// outlive the rows, so a temporary is refused.
inline pigmo::quantizer::PixelRows RowsOf(const std::vector<std::uint32_t>& pixels, int width, int height) {
    return pigmo::quantizer::PixelRows{reinterpret_cast<const std::uint8_t*>(pixels.data()), std::ptrdiff_t{4} * width,
                                       static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                       pigmo::quantizer::ChannelOrder::Bgra};
}
pigmo::quantizer::PixelRows RowsOf(std::vector<std::uint32_t>&& pixels, int width, int height) = delete;

// Rows of that size whose pixels cannot be had.
inline pigmo::quantizer::PixelRows UnreadableRows(int width, int height) {
    return pigmo::quantizer::PixelRows{nullptr, 0, static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height), pigmo::quantizer::ChannelOrder::Bgra};
}

struct IndexedPixels {
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> bytes;  // one per pixel, top row first
};

// QuantizeRows over the pixels, with the built-in limits.
inline IndexedPixels QuantizeArgb(const std::vector<std::uint32_t>& pixels, int width, int height,
                                  int alphaThreshold, unsigned threads = 1) {
    pigmo::quantizer::QuantizerSettings settings;
    settings.alphaThreshold = alphaThreshold;
    settings.threads = threads;
    const pigmo::quantizer::QuantizedImage image =
        pigmo::quantizer::QuantizeRows(RowsOf(pixels, width, height), settings).image.value();
    return IndexedPixels{image.palette, std::vector<std::uint8_t>(image.indices.begin(), image.indices.end())};
}
