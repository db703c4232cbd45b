// Bounds-checked little-endian reads from an encoded file in memory, for the
// formats decoded without a library (BMP, ICO).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus::codecs {

struct ByteReader {
    const BYTE* data;
    std::size_t size;

    // Whether count bytes from offset lie inside the data; safe against
    // overflow for any offset and count.
    bool Has(std::uint64_t offset, std::uint64_t count) const { return offset <= size && count <= size - offset; }

    // The reads below expect Has(offset, width) to hold.
    UINT U8(std::size_t offset) const { return data[offset]; }
    UINT U16(std::size_t offset) const { return data[offset] | (UINT{data[offset + 1]} << 8); }
    UINT U32(std::size_t offset) const { return U16(offset) | (U16(offset + 2) << 16); }
    std::int32_t I32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
};

}  // namespace Gdiplus::codecs
