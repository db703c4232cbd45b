// One piece of a deflate stream, compressed on its own.
#include "platform/gdiplus/deflate_piece.h"

#include <libdeflate.h>

#include <cstdint>
#include <memory>
#include <new>

#include "platform/gdiplus/zlib_inflater.h"

namespace Gdiplus {

namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

struct BlockLayout {
    std::uint64_t finalHeaderBit;  // where the final block's header starts
    std::uint64_t endBit;          // just past its end-of-block code
};

// Walks the blocks of a raw deflate stream with zlib's block-by-block
// inflate, which stops at every block boundary and tells how many bits of
// the last byte it read are still unused.
bool FindFinalBlock(std::span<const BYTE> data, BlockLayout& layout) {
    ZlibInflater inflater(-15);
    if (!inflater.Ready()) throw std::bad_alloc();
    z_stream& stream = inflater.Stream();
    std::unique_ptr<BYTE[]> scratch(new BYTE[1 << 16]);
    stream.next_in = const_cast<BYTE*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    std::uint64_t headerBit = 0;  // a raw stream's first block starts at once
    bool found = false;
    for (;;) {
        stream.next_out = scratch.get();
        stream.avail_out = 1 << 16;
        int result = inflate(&stream, Z_BLOCK);
        // The window is allocated on the way: a shortage, not a bad stream.
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result != Z_OK) break;
        const bool atBoundary = (stream.data_type & 128) != 0;
        if (!atBoundary) continue;
        const std::uint64_t boundary = std::uint64_t{stream.total_in} * 8 - (stream.data_type & 63);
        if (stream.data_type & 64) {
            layout = {headerBit, boundary};
            found = true;
            break;
        }
        headerBit = boundary;
    }
    return found && (layout.endBit + 7) / 8 == data.size();
}

// Clears the final flag (the header's first bit) and appends an empty
// stored block: three zero header bits, zero bits up to the byte boundary,
// then LEN 0 and its complement.
void MakeContinuable(std::vector<BYTE>& out, std::size_t start, const BlockLayout& layout) {
    out[start + layout.finalHeaderBit / 8] &= static_cast<BYTE>(~(1u << (layout.finalHeaderBit % 8)));
    const unsigned usedBits = layout.endBit % 8;
    if (usedBits != 0) out.back() &= static_cast<BYTE>((1u << usedBits) - 1);
    const unsigned freeBits = usedBits == 0 ? 0 : 8 - usedBits;
    if (freeBits < 3) out.push_back(0);
    out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
}

}  // namespace

bool DeflatePiece(std::span<const BYTE> input, int level, bool last, std::vector<BYTE>& out) {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    const std::size_t start = out.size();
    out.resize(start + libdeflate_deflate_compress_bound(compressor.get(), input.size()) + 5);
    const std::size_t size = libdeflate_deflate_compress(compressor.get(), input.data(), input.size(),
                                                         out.data() + start, out.size() - start);
    if (size == 0) return false;
    out.resize(start + size);
    if (last) return true;
    BlockLayout layout{};
    if (!FindFinalBlock(std::span<const BYTE>(out).subspan(start), layout)) return false;
    MakeContinuable(out, start, layout);
    return true;
}

}  // namespace Gdiplus
