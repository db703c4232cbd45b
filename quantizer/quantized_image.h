// The quantizer's result: a palette and one index a pixel.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/memory/zeroed_allocator.h"

namespace pigmo::quantizer {

// The result of the pixel mapping, handed to the indexed output.
struct QuantizedImage {
    explicit QuantizedImage(std::int32_t pixelCount) : indices(static_cast<std::size_t>(pixelCount)) {}
    // Into a buffer of one byte a pixel kept from an earlier run, whose
    // bytes every stage that makes the indices writes.
    explicit QuantizedImage(ZeroedArray<std::uint8_t>&& recycled) : indices(std::move(recycled)) {}

    // The palette index of every pixel in scan order, one byte each, as the
    // destination stores it: a transparent pixel holds the index of the
    // last, fully transparent entry.
    ZeroedArray<std::uint8_t> indices;
    std::vector<std::uint32_t> palette;  // packed ARGB, the last entry fully transparent
};

}  // namespace pigmo::quantizer
