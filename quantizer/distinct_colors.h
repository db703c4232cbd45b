// The distinct colours of an image's counted pixels, each with its number of
// pixels: what the refinement moves its entries over; and, once each colour
// has its entry, how the final mapping finds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/memory/sparse_zeroed_array.h"
#include "platform/threads/job_progress.h"
#include "quantizer/pixel_rows.h"

namespace pigmo::quantizer {

struct DistinctColor {
    std::uint32_t color;  // packed ARGB with the pixel's own alpha
    std::uint32_t count;  // pixels of that colour, at least 1
};

class DistinctColors {
public:
    // The pixels of alpha above alphaThreshold; none when the rows cannot
    // be read. The same list for any thread count. Throws std::bad_alloc.
    // Tells `progress` its rows; once it is stopped, the list is unfinished.
    DistinctColors(const PixelRows& pixels, int alphaThreshold, unsigned threads,
                   pigmo::JobProgress* progress = nullptr);
    ~DistinctColors();
    DistinctColors(const DistinctColors&) = delete;
    DistinctColors& operator=(const DistinctColors&) = delete;

    // The opaque colours in the order of their slots (OpaqueSlot), then the
    // others in rising order of the packed value: an order no band of rows
    // or thread decides.
    const std::vector<DistinctColor>& Colors() const { return colors_; }

    // Gives every colour the label `labels[its place in Colors()]`; once
    // `progress` is stopped, not every colour has its label.
    void Label(const std::vector<std::uint8_t>& labels, unsigned threads, pigmo::JobProgress* progress = nullptr);

    // The label of a counted colour of the image. The opaque colours' are a
    // byte each in 16 MB of address space, of which an image touches
    // little, so that a photograph's lookups stay in the caches.
    std::uint8_t LabelOf(std::uint32_t color) const {
        return color >> 24 == 0xFF ? static_cast<std::uint8_t>((*opaqueLabels_)[OpaqueSlot(color)] - 1)
                                   : TranslucentLabel(color);
    }

    // Where the tables put an opaque colour: the 512 colours that share the
    // top five bits of red, green and blue together, so that the run of a
    // photograph's neighbouring pixels, which mostly share them, stays in a
    // few lines of memory.
    static std::size_t OpaqueSlot(std::uint32_t color) {
        const std::uint32_t red = (color >> 16) & 0xFF, green = (color >> 8) & 0xFF, blue = color & 0xFF;
        const std::uint32_t block = (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3;
        const std::uint32_t within = (red & 7) << 6 | (green & 7) << 3 | (blue & 7);
        return std::size_t{block} << 9 | within;
    }

    // The labels of the pixels of one row of `width` (four bytes each, red
    // at byte `redAt`, alpha last): `transparent` for those of alpha at or
    // below alphaThreshold, LabelOf(colour) for the others.
    void LabelRow(const std::uint8_t* row, std::uint32_t width, int redAt, int alphaThreshold,
                  std::uint8_t transparent, std::uint8_t* out) const;

    class Table;

private:
    std::uint8_t TranslucentLabel(std::uint32_t color) const;

    std::vector<DistinctColor> colors_;
    std::size_t opaqueColors_ = 0;  // the first of colors_
    std::unique_ptr<Table> translucent_;  // each translucent colour's label
    // By OpaqueSlot, each opaque colour's label + 1.
    std::unique_ptr<SparseZeroedArray<std::uint8_t>> opaqueLabels_;
};

}  // namespace pigmo::quantizer
