// A box of histogram cells: low bounds exclusive, high bounds inclusive.
#pragma once

#include <cstdint>

enum class Axis : int { Blue = 0, Green = 1, Red = 2, Alpha = 3 };

struct Box {
    std::uint8_t alphaLow = 0;
    std::uint8_t alphaHigh = 0;
    std::uint8_t redLow = 0;
    std::uint8_t redHigh = 0;
    std::uint8_t greenLow = 0;
    std::uint8_t greenHigh = 0;
    std::uint8_t blueLow = 0;
    std::uint8_t blueHigh = 0;
    std::int32_t volume = 0;  // cells spanned; set on both boxes of every cut
};
