#pragma once

#include <cstdint>
#include <vector>

// The result of the pixel mapping, handed to the indexed output.
struct QuantizedImage {
    explicit QuantizedImage(std::int32_t pixelCount) : indices(static_cast<std::size_t>(pixelCount), 0) {}

    std::vector<std::int32_t> indices;  // palette index per pixel in scan order; -1 for transparent
    std::vector<std::uint32_t> palette; // packed ARGB, the last entry fully transparent
};
