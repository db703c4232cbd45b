// Writes a PNG file's signature and chunks to a stdio stream, each chunk
// with its length, type and CRC.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "platform/gdiplus/big_endian.h"
#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

using PngChunkType = std::array<char, 4>;

// The type of a chunk from its name: PngType("pHYs").
constexpr PngChunkType PngType(const char (&name)[5]) { return {name[0], name[1], name[2], name[3]}; }

// A chunk to be written: its type and its data, without length or CRC.
struct PngChunk {
    PngChunkType type;
    std::vector<BYTE> data;
};

// The most data one chunk may hold.
constexpr std::uint32_t kMaxPngChunkBytes = kMaxPngNumber;

class PngChunkWriter {
public:
    explicit PngChunkWriter(std::FILE* file) : file_(file) {}

    void WriteSignature();

    // `data` is written as one chunk; it must hold at most kMaxPngChunkBytes.
    void WriteChunk(const PngChunkType& type, std::span<const BYTE> data);

    // Whether every write so far reached the stream. After a failure the
    // writer writes nothing more.
    bool Failed() const { return failed_; }

private:
    void Write(const void* data, std::size_t size);

    std::FILE* file_;
    bool failed_ = false;
};

}  // namespace Gdiplus
