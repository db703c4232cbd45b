// Sums over a box of cells, read from the cumulative tables with a fixed
// number of lookups. The integer sums are exact.
#pragma once

#include <cstdint>
#include <vector>

#include "quantizer/box.h"
#include "quantizer/zeroed_allocator.h"

std::int64_t BoxVolume(const Box& box, const ZeroedArray<std::int32_t>& table);
std::int64_t BoxVolume(const Box& box, const ZeroedArray<std::int64_t>& table);

// The 16-corner sum over sumSquares in single precision, in its fixed order.
float BoxVolumeFloat(const Box& box, const ZeroedArray<float>& table);

// Minus the sum over the cells at or below the box's low bound on `axis`,
// within the box on the other three axes.
std::int64_t BoxBottom(const Box& box, Axis axis, const ZeroedArray<std::int32_t>& table);
std::int64_t BoxBottom(const Box& box, Axis axis, const ZeroedArray<std::int64_t>& table);

// The sum over the cells whose coordinate on `axis` is at most `position`,
// within the box on the other three axes.
std::int64_t BoxTop(const Box& box, Axis axis, std::uint8_t position, const ZeroedArray<std::int32_t>& table);
std::int64_t BoxTop(const Box& box, Axis axis, std::uint8_t position, const ZeroedArray<std::int64_t>& table);
