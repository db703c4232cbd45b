// Moves the palette the box splitting made toward the image's own colours:
// passes of weighted k-means (Lloyd's method) over the distinct counted
// colours, measured in premultiplied space.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/threads/job_progress.h"
#include "quantizer/distinct_colors.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/quantized_image.h"

namespace pigmo::quantizer {

struct RefinedEntries {
    std::vector<std::uint32_t> entries;  // packed ARGB, without the transparent one
    std::vector<std::uint8_t> indexOf;   // by position in the colours
};

// The colour budget (the transparent entry included) of the box splitting
// whose boxes the refinement to `maxColors` starts from: more boxes than
// entries below the full budget of 256, which it keeps.
std::uint32_t BoxBudgetForRefinement(std::uint32_t maxColors);

// Up to `passes` passes from the entries `start` (packed ARGB; an entry 0
// holds no colour) toward at most `colorCount` entries (1 to 255), over
// `colors`. When `start` has more entries than that, each colour goes to
// its nearest one first and the cheapest pairs of those groups merge
// (MergeCheapestPairs) down to colorCount. A pass assigns every colour to
// its nearest entry (the lowest index among equals), weighted by its
// pixels, then makes each entry the mean of its colours. Entries with no colour, those that lost all theirs
// and those never made up to `colorCount`, take the colours with the largest
// weighted error. The passes stop early once no colour changes its entry.
// Entries that end with no colour are dropped, the others keep their order.
// The same result for any thread count. Tells `progress` its passes; once
// it is stopped, the entries are unfinished.
RefinedEntries RefineEntries(const std::vector<DistinctColor>& colors, const std::vector<std::uint32_t>& start,
                             unsigned passes, std::uint32_t colorCount, unsigned threads,
                             pigmo::JobProgress* progress = nullptr);

// The palette MapPixels makes from the box colours (without its transparent
// entry), made over the distinct colours instead of the pixels: each colour
// goes to the nearest box colour as the mapping matches it, by its adjusted
// alpha, with all its pixels. The same entries, bit for bit: the sums are
// exact integers and the index depends on the colour alone. Unfinished
// once `progress` is stopped.
std::vector<std::uint32_t> MappedPalette(const std::vector<DistinctColor>& colors,
                                         const std::vector<std::uint32_t>& boxColors, std::uint32_t colorCount,
                                         unsigned threads, pigmo::JobProgress* progress = nullptr);

// In place of MapPixels: the palette it would make from `boxColors`
// (colorCount entries), refined over the counted pixels of `pixels`, and
// every pixel mapped to it: those of alpha at or below alphaThreshold to
// the transparent entry, which stays last, the others to the entry their
// colour was given. `maxColors` counts the transparent entry. Tells
// `progress` how far it has come; once it is stopped, the image is
// unfinished.
void RefinePalette(QuantizedImage& quantizedImage, const std::vector<std::uint32_t>& boxColors,
                   std::uint32_t colorCount, const PixelRows& pixels, int alphaThreshold, unsigned passes,
                   std::uint32_t maxColors, unsigned threads, pigmo::JobProgress* progress = nullptr);

}  // namespace pigmo::quantizer
