// The box colours and the cell labels.
#include "quantizer/box_palette.h"

#include "quantizer/box_statistics.h"

namespace pigmo::quantizer {

namespace {

// Loops start at low + 1 because low bounds are exclusive: bounds 0 and 32 cover coordinates 1 to
// 32. Cells at coordinate 0 are never written.
void LabelCells(ZeroedArray<std::uint8_t>& cellLabels, const Box& box, std::uint8_t label) {
    for (int a = box.low[Axis::Alpha] + 1; a <= box.high[Axis::Alpha]; ++a)
        for (int r = box.low[Axis::Red] + 1; r <= box.high[Axis::Red]; ++r)
            for (int g = box.low[Axis::Green] + 1; g <= box.high[Axis::Green]; ++g)
                for (int b = box.low[Axis::Blue] + 1; b <= box.high[Axis::Blue]; ++b)
                    cellLabels[CellIndex(a, r, g, b)] = label;
}

// The mean of each channel, truncated, its low 8 bits packed as ARGB.
std::uint32_t PackMean(const Moments& sums) {
    // The weight must not be 0, as it divides. A sum of 511 over 2 pixels gives 255.
    const auto channel = [&](std::int64_t sum, int shift) {
        return static_cast<std::uint32_t>((sum / sums.weight) & 0xFF) << shift;
    };
    return channel(sums.alpha, 24) | channel(sums.red, 16) | channel(sums.green, 8) | channel(sums.blue, 0);
}

}  // namespace

// The label advances only past boxes with pixels, in step with BoxColors, which skips the same
// ones. Weights 5, 0, 7 give labels 0, 1, 1 and two colours, so the third box finds its colour at
// index 1.
void BuildBoxPalette(BoxPalette& boxPalette, const std::vector<Box>& boxes, const CellHistogram& histogram) {
    std::uint8_t label = 0;
    for (const Box& box : boxes) {
        LabelCells(boxPalette.cellLabels, box, label);
        if (BoxMoments(box, histogram).weight > 0) ++label;
    }
    boxPalette.colors = BoxColors(boxes, DenseBoxSums(histogram));
}

// Keeps box order, which the labels rely on.
std::vector<std::uint32_t> BoxColors(const std::vector<Box>& boxes, const BoxSums& sums) {
    std::vector<std::uint32_t> colors;
    for (const Box& box : boxes) {
        const Moments whole = sums.Whole(box);
        if (whole.weight > 0) colors.push_back(PackMean(whole));  // an empty box adds no colour
    }
    return colors;
}

}  // namespace pigmo::quantizer
