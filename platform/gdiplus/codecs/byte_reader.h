// An encoded file in memory, as the decoders read it: bounds-checked
// little-endian reads at any offset for the formats decoded without a
// library (BMP, ICO) and the checks made before a library sees a file, and
// a source the libraries pull their input from through their callbacks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The file read from a position that each read moves on. A library may
// seek past the end; reads there give nothing. Plain data, so that it may
// live in a context that crosses a longjmp.
struct MemorySource : ByteReader {
    std::uint64_t position;

    std::size_t Remaining() const { return position < size ? size - static_cast<std::size_t>(position) : 0; }

    // Copies up to count bytes from the position to out and moves past
    // them; returns how many it copied.
    std::size_t Read(void* out, std::size_t count) {
        count = std::min(count, Remaining());
        if (count > 0) std::memcpy(out, data + position, count);
        position += count;
        return count;
    }
};

}  // namespace Gdiplus::codecs
