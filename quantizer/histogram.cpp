#include "quantizer/histogram.h"

#include <cstddef>

#include "imaging/pixel_format_bits.h"
#include "quantizer/row_walk.h"

using namespace Gdiplus;

std::uint8_t AdjustedAlpha(std::uint8_t alpha) {
    if (alpha == 255) return 255;
    int adjusted = alpha + alpha % kAlphaModulus;
    return static_cast<std::uint8_t>(adjusted > 255 ? 255 : adjusted);
}

namespace {

std::uint32_t PackCells(int a, int r, int g, int b) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

std::uint32_t PackColor(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Lists one pixel and, when it is above the threshold, counts it into the
// six tables with its adjusted alpha.
void AddPixel(ColorData& colorData, const BYTE* bgra, int alphaThreshold) {
    const int blue = bgra[0];
    const int green = bgra[1];
    const int red = bgra[2];
    int alpha = bgra[3];
    const int r = CellCoordinate(red);
    const int g = CellCoordinate(green);
    const int b = CellCoordinate(blue);

    if (alpha > alphaThreshold) {
        alpha = AdjustedAlpha(static_cast<std::uint8_t>(alpha));
        const int i = CellIndex(CellCoordinate(alpha), r, g, b);
        colorData.cellCount[i] += 1;
        colorData.sumAlpha[i] += alpha;
        colorData.sumRed[i] += red;
        colorData.sumGreen[i] += green;
        colorData.sumBlue[i] += blue;
        const int squares = red * red + green * green + alpha * alpha + blue * blue;
        colorData.sumSquares[i] += static_cast<float>(squares);
    }

    const auto k = static_cast<std::size_t>(colorData.filledPixels);
    colorData.pixels[k] = PackColor(static_cast<std::uint32_t>(alpha), static_cast<std::uint32_t>(red),
                                    static_cast<std::uint32_t>(green), static_cast<std::uint32_t>(blue));
    colorData.cells[k] = PackCells(CellCoordinate(alpha), r, g, b);
    ++colorData.filledPixels;
}

}  // namespace

void BuildHistogram(ColorData& colorData, BitmapHandle& source, int alphaThreshold) {
    const UINT width = source.GetWidth();
    const UINT height = source.GetHeight();
    const PixelFormat format = source.GetPixelFormat();

    BitmapData data{};
    const Rect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (source.LockBits(rect, ImageLockModeRead, format, &data) != Ok) return;
    // The lists were sized from the same queries; a bitmap that does not fit
    // them is not walked.
    const bool fits = std::uint64_t{width} * height <= colorData.pixels.size();
    if (PixelFormatBits(source.GetPixelFormat()) != 32 || !fits) {
        source.UnlockBits(&data);
        return;
    }

    const RowWalk rows = RowsInAddressOrder(data, height);
    const BYTE* row = rows.first;
    for (UINT y = 0; y < height; ++y, row += rows.step) {
        for (UINT x = 0; x < width; ++x) AddPixel(colorData, row + 4 * std::size_t{x}, alphaThreshold);
    }
    source.UnlockBits(&data);
}
