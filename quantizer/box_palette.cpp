#include "quantizer/box_palette.h"

#include "quantizer/box_statistics.h"

namespace {

void LabelCells(ZeroedArray<std::uint8_t>& cellLabels, const Box& box, std::uint8_t label) {
    for (int a = box.alphaLow + 1; a <= box.alphaHigh; ++a)
        for (int r = box.redLow + 1; r <= box.redHigh; ++r)
            for (int g = box.greenLow + 1; g <= box.greenHigh; ++g)
                for (int b = box.blueLow + 1; b <= box.blueHigh; ++b) cellLabels[CellIndex(a, r, g, b)] = label;
}

std::uint32_t PackMean(std::int64_t a, std::int64_t r, std::int64_t g, std::int64_t b) {
    return static_cast<std::uint32_t>(a & 0xFF) << 24 | static_cast<std::uint32_t>(r & 0xFF) << 16 |
           static_cast<std::uint32_t>(g & 0xFF) << 8 | static_cast<std::uint32_t>(b & 0xFF);
}

}  // namespace

void BuildBoxPalette(BoxPalette& boxPalette, const std::vector<Box>& boxes, const ColorData& colorData) {
    std::uint8_t label = 0;
    for (const Box& box : boxes) {
        LabelCells(boxPalette.cellLabels, box, label);
        const std::int64_t weight = BoxVolume(box, colorData.cellCount);
        if (weight <= 0) continue;  // an empty box adds no colour
        boxPalette.colors.push_back(PackMean(
            BoxVolume(box, colorData.sumAlpha) / weight, BoxVolume(box, colorData.sumRed) / weight,
            BoxVolume(box, colorData.sumGreen) / weight, BoxVolume(box, colorData.sumBlue) / weight));
        ++label;
    }
}
