// A box of histogram cells: low bounds exclusive, high bounds inclusive, on
// each of the four axes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pigmo::quantizer {

enum class Axis : int { Blue = 0, Green = 1, Red = 2, Alpha = 3 };

constexpr int kAxisCount = 4;

// One value per axis, reached by the axis itself.
template <typename T>
struct PerAxis {
    std::array<T, kAxisCount> values{};

    constexpr T& operator[](Axis axis) { return values[static_cast<std::size_t>(axis)]; }
    constexpr const T& operator[](Axis axis) const { return values[static_cast<std::size_t>(axis)]; }
};

struct Box {
    PerAxis<std::uint8_t> low;
    PerAxis<std::uint8_t> high;
    std::int32_t volume = 0;  // cells spanned; set on both boxes of every cut
};

// The box that covers every cell of the histogram; its volume stays 0 until
// it is first cut.
constexpr Box WholeSpace() {
    Box box;
    box.high.values.fill(32);
    return box;
}

}  // namespace pigmo::quantizer
