#pragma once

#include <cstdint>
#include <vector>

#include "quantizer/box.h"
#include "quantizer/color_data.h"

// The mean colour of every box that holds counted pixels, in box order, and
// the palette index of the box holding each cell.
struct BoxPalette {
    BoxPalette() : cellLabels(kCellsPerTable) {}

    std::vector<std::uint32_t> colors;
    ZeroedArray<std::uint8_t> cellLabels;  // at most 255 boxes, so a label fits a byte
};

void BuildBoxPalette(BoxPalette& boxPalette, const std::vector<Box>& boxes, const ColorData& colorData);
