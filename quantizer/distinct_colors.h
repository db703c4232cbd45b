// The distinct colours of an image's counted pixels, each with its number of
// pixels: what the refinement moves its entries over, and how the final
// mapping finds the entry a pixel's colour was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/memory/sparse_zeroed_array.h"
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
    ~DistinctColors();
    DistinctColors(const DistinctColors&) = delete;
    DistinctColors& operator=(const DistinctColors&) = delete;

    // The opaque colours in the order of their slots (see OpaqueSlot), then
    // the others in rising order of the packed value: an order no band of
    // rows or thread decides.
    const std::vector<DistinctColor>& Colors() const { return colors_; }

    // Where a counted colour of the image lies in Colors().
    std::uint32_t PositionOf(std::uint32_t color) const {
        return color >> 24 == 0xFF ? opaque_[OpaqueSlot(color)] - 1 : TranslucentPosition(color);
    }

    // Gives every colour the label `labels[its position]`, for LabelOf;
    // PositionOf then no longer holds for the translucent colours.
    void Relabel(const std::vector<std::uint8_t>& labels, unsigned threads);

    // The label of a counted colour of the image: a byte each for the
    // opaque colours, 16 MB of address space of which an image touches
    // little, so that a photograph's lookups stay in the caches.
    std::uint8_t LabelOf(std::uint32_t color) const {
        return color >> 24 == 0xFF ? static_cast<std::uint8_t>((*opaqueLabels_)[OpaqueSlot(color)] - 1)
                                   : static_cast<std::uint8_t>(TranslucentPosition(color));
    }

    // Where the list puts an opaque colour, the 512 colours that share the
    // top five bits of red, green and blue together.
    static std::size_t OpaqueSlot(std::uint32_t color) {
        const std::uint32_t red = (color >> 16) & 0xFF, green = (color >> 8) & 0xFF, blue = color & 0xFF;
        const std::uint32_t block = (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3;
        const std::uint32_t within = (red & 7) << 6 | (green & 7) << 3 | (blue & 7);
        return std::size_t{block} << 9 | within;
    }

    class Table;

private:
    std::uint32_t TranslucentPosition(std::uint32_t color) const;

    std::vector<DistinctColor> colors_;
    // By OpaqueSlot, each opaque colour's count while counting, then its
    // position in colors_ + 1; 0 for a colour the image does not have.
    SparseZeroedArray<std::uint32_t> opaque_;
    // Each translucent colour's position in colors_, or its label.
    std::unique_ptr<Table> translucent_;
    // By OpaqueSlot, each opaque colour's label + 1.
    std::unique_ptr<SparseZeroedArray<std::uint8_t>> opaqueLabels_;
};
