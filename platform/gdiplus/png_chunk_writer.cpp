// A PNG file's signature and chunks written to a stream.
#include "platform/gdiplus/png_chunk_writer.h"

#include <libdeflate.h>

#include "platform/gdiplus/big_endian.h"

namespace Gdiplus {

void PngChunkWriter::Write(const void* data, std::size_t size) {
    if (failed_ || size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
}

void PngChunkWriter::WriteSignature() {
    static const BYTE signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Write(signature, sizeof signature);
}

void PngChunkWriter::WriteChunk(const PngChunkType& type, std::span<const BYTE> data) {
    BYTE header[8];
    PutBigEndian32(static_cast<std::uint32_t>(data.size()), header);
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<BYTE>(type[i]);
    // The CRC covers the type and the data, not the length.
    std::uint32_t crc = libdeflate_crc32(0, header + 4, 4);
    // Given no buffer, libdeflate_crc32 returns a fresh start instead of crc.
    if (!data.empty()) crc = libdeflate_crc32(crc, data.data(), data.size());
    BYTE trailer[4];
    PutBigEndian32(crc, trailer);
    Write(header, sizeof header);
    Write(data.data(), data.size());
    Write(trailer, sizeof trailer);
}

}  // namespace Gdiplus
