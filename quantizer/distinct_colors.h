// The distinct colours of an image's counted pixels, each with its number of
// pixels: what the refinement moves its entries over, and how the final
// mapping finds the entry a pixel's colour was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quantizer/pixel_rows.h"

struct DistinctColor {
    std::uint32_t color;  // packed ARGB with the pixel's own alpha
    std::uint32_t count;  // pixels of that colour, at least 1
};

class DistinctColors {
public:
    // The pixels of alpha above alphaThreshold; none when the rows cannot
    // be read. The same list for any thread count. Throws std::bad_alloc.
    DistinctColors(const PixelRows& pixels, int alphaThreshold, unsigned threads);

    // In rising order of the packed value.
    const std::vector<DistinctColor>& Colors() const { return colors_; }

    // Where a counted colour of the image lies in Colors().
    std::uint32_t PositionOf(std::uint32_t color) const;

private:
    std::vector<DistinctColor> colors_;
    // Open addressing by the packed value (0 marks a free slot: a counted
    // colour has alpha above 0), holding each colour's position.
    std::vector<std::uint64_t> slots_;
    int shift_ = 0;
};
