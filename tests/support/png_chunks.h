// PNG files taken apart and put together chunk by chunk, independent of the
// program's codecs: what an encoder wrote, byte for byte, and sources with
// chunks that the usual writers do not make.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct RawChunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

inline std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Every chunk after the signature, in file order; empty when the bytes are
// not a whole PNG with correct CRCs.
inline std::vector<RawChunk> PngChunks(const std::vector<std::uint8_t>& file) {
    std::vector<RawChunk> chunks;
    for (std::size_t at = 8; at < file.size();) {
        if (file.size() - at < 12) return {};
        std::uint32_t length = BigEndian32(&file[at]);
        if (file.size() - at - 12 < length) return {};
        const std::uint8_t* typeAndData = &file[at + 4];
        if (crc32(0, typeAndData, length + 4) != BigEndian32(typeAndData + 4 + length)) return {};
        chunks.push_back({std::string(typeAndData, typeAndData + 4),
                          std::vector<std::uint8_t>(typeAndData + 4, typeAndData + 4 + length)});
        at += 12 + length;
    }
    return chunks;
}

inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<RawChunk> PngFileChunks(const std::string& path) { return PngChunks(FileBytes(path)); }

// The chunk types in file order, e.g. "IHDR iCCP PLTE tRNS IDAT IEND".
inline std::string ChunkTypes(const std::vector<RawChunk>& chunks) {
    std::string types;
    for (const RawChunk& chunk : chunks) types += (types.empty() ? "" : " ") + chunk.type;
    return types;
}

inline const RawChunk* FindChunk(const std::vector<RawChunk>& chunks, const std::string& type) {
    for (const RawChunk& chunk : chunks)
        if (chunk.type == type) return &chunk;
    return nullptr;
}

// An iCCP chunk's parts: the name, the compression method byte and the
// inflated profile (empty when the stream does not inflate whole).
struct IccpParts {
    std::string name;
    int method = -1;
    std::vector<std::uint8_t> profile;
};

inline IccpParts SplitIccp(const RawChunk& chunk) {
    IccpParts parts;
    std::size_t nul = 0;
    while (nul < chunk.data.size() && chunk.data[nul] != 0) ++nul;
    if (nul + 2 > chunk.data.size()) return parts;
    parts.name.assign(chunk.data.begin(), chunk.data.begin() + nul);
    parts.method = chunk.data[nul + 1];
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return parts;
    stream.next_in = const_cast<Bytef*>(chunk.data.data() + nul + 2);
    stream.avail_in = static_cast<uInt>(chunk.data.size() - nul - 2);
    std::vector<std::uint8_t> out;
    int result = Z_OK;
    while (result == Z_OK) {
        std::uint8_t buffer[4096];
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    if (result == Z_STREAM_END && stream.avail_in == 0) parts.profile = std::move(out);
    return parts;
}

// The PNG with `extra` chunks put right after IHDR.
inline std::vector<std::uint8_t> WithChunksAfterHeader(const std::vector<std::uint8_t>& png,
                                                       const std::vector<RawChunk>& extra) {
    constexpr std::size_t afterHeader = 8 + 12 + 13;
    std::vector<std::uint8_t> out(png.begin(), png.begin() + afterHeader);
    for (const RawChunk& chunk : extra) {
        AppendBigEndian32(out, static_cast<std::uint32_t>(chunk.data.size()));
        std::vector<std::uint8_t> typeAndData(chunk.type.begin(), chunk.type.end());
        typeAndData.insert(typeAndData.end(), chunk.data.begin(), chunk.data.end());
        out.insert(out.end(), typeAndData.begin(), typeAndData.end());
        AppendBigEndian32(out, static_cast<std::uint32_t>(crc32(0, typeAndData.data(),
                                                                static_cast<uInt>(typeAndData.size()))));
    }
    out.insert(out.end(), png.begin() + afterHeader, png.end());
    return out;
}
