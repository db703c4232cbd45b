// The pixels the quantizer reads: rows of pixels in memory, in the order the
// stages visit them (the scan order), with the byte order of their channels.
// The stages read them four bytes a pixel (RowReader widens RGB rows).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pigmo::quantizer {

enum class ChannelOrder {
    Bgra,  // blue, green, red, alpha: a little-endian packed ARGB word
    Rgba,  // red, green, blue, alpha
    Rgb,   // red, green, blue, three bytes a pixel: opaque
};

struct PixelRows {
    // The first row visited; null for an image whose pixels cannot be had,
    // which the quantizer treats as all transparent.
    const std::uint8_t* first = nullptr;
    std::ptrdiff_t step = 0;  // bytes from one visited row to the next
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ChannelOrder order = ChannelOrder::Bgra;

    bool Readable() const { return first != nullptr; }
    std::uint64_t PixelCount() const { return std::uint64_t{width} * height; }
    std::size_t BytesPerPixel() const { return order == ChannelOrder::Rgb ? 3 : 4; }
    // The row as it lies, BytesPerPixel() a pixel: a stage that reads pixels
    // four bytes at a time reads rows through a RowReader instead.
    const std::uint8_t* Row(std::uint32_t y) const { return first + static_cast<std::ptrdiff_t>(y) * step; }
    // Offsets of the red and blue bytes within a pixel as the stages read
    // it, four bytes wide; green is 1, alpha 3.
    int RedAt() const { return order == ChannelOrder::Bgra ? 2 : 0; }
    int BlueAt() const { return order == ChannelOrder::Bgra ? 0 : 2; }
};

// The packed ARGB (alpha in the top byte) of a pixel's four bytes, its red
// at `red` and its blue at `blue`.
constexpr std::uint32_t PackedArgb(const std::uint8_t* pixel, int red, int blue) {
    return std::uint32_t{pixel[3]} << 24 | std::uint32_t{pixel[red]} << 16 | std::uint32_t{pixel[1]} << 8 |
           std::uint32_t{pixel[blue]};
}

}  // namespace pigmo::quantizer
