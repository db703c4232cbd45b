// The first pass of the histogram on several threads: a band's counted
// pixels sorted into the buckets of the tasks that own their cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quantizer/pixel_buckets.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/scanned_pixel.h"

namespace pigmo::quantizer {

// Blue, green and red cell coordinates less one, the three outermost axes
// of the cell index: the pixels of one run of keys land in one contiguous
// range of cells that no other run touches.
constexpr int kOwnerKeys = 32 * 32 * 32;

inline int OwnerKey(const std::uint8_t* pixel, ChannelOffsets at) {
    return (pixel[at.blue] >> 3) << 10 | (pixel[1] >> 3) << 5 | pixel[at.red] >> 3;
}

// Appends each pixel of the rows [first, last) above alphaThreshold, its
// four bytes as they lie, to the bucket of keyOwner[OwnerKey(pixel)], in
// scan order. `keyOwner` holds kOwnerKeys owners.
void ScatterToOwners(const PixelRows& pixels, std::uint32_t first, std::uint32_t last, const std::uint8_t* keyOwner,
                     int alphaThreshold, PixelBuckets::Writer& buckets);

}  // namespace pigmo::quantizer
