// The box colours and the cell labels.
#pragma once

#include <cstdint>
#include <vector>

#include "quantizer/box.h"
#include "quantizer/box_sums.h"
#include "quantizer/cell_histogram.h"

namespace pigmo::quantizer {

// The mean colour of every box that holds counted pixels, in box order, and
// the palette index of the box holding each cell.
struct BoxPalette {
    BoxPalette() : cellLabels(kCellsPerTable) {}

    std::vector<std::uint32_t> colors;
    ZeroedArray<std::uint8_t> cellLabels;  // at most 255 boxes, so a label fits a byte
};

void BuildBoxPalette(BoxPalette& boxPalette, const std::vector<Box>& boxes, const CellHistogram& histogram);

// The colours alone: the mapping needs no labels, since it searches every
// pixel's nearest colour, and where there is no colour to search every box
// was empty and every cell's label is 0.
std::vector<std::uint32_t> BoxColors(const std::vector<Box>& boxes, const BoxSums& sums);

}  // namespace pigmo::quantizer
