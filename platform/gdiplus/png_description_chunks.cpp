#include "platform/gdiplus/png_description_chunks.h"

#include <zlib.h>

#include <cstring>
#include <string>

#include "platform/gdiplus/big_endian.h"
#include "platform/gdiplus/exif_block.h"
#include "platform/gdiplus/orientation_and_resolution.h"
#include "platform/gdiplus/property_items.h"

namespace Gdiplus {

namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kPhysBytes = 9;
constexpr BYTE kPhysMetre = 1;

bool IsType(const BYTE* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool IsTextType(const BYTE* type) { return IsType(type, "tEXt") || IsType(type, "zTXt") || IsType(type, "iTXt"); }

void AppendBigEndian(std::vector<BYTE>& out, std::uint32_t value) {
    BYTE bytes[4];
    PutBigEndian32(value, bytes);
    out.insert(out.end(), bytes, bytes + 4);
}

// One chunk of the file: its type, data and whether its CRC is right.
struct FileChunk {
    const BYTE* type;
    const BYTE* data;
    std::uint32_t length;
    bool intact;
};

template <typename Visit>
void ForEachChunk(const BYTE* file, std::size_t size, Visit visit) {
    for (std::size_t at = kSignatureBytes; size - at >= 12;) {
        std::uint32_t length = ReadBigEndian32(file + at);
        if (length > size - at - 12) return;
        const BYTE* type = file + at + 4;
        const std::uint32_t stored = ReadBigEndian32(type + 4 + length);
        const bool intact = crc32(0, type, length + 4) == stored;
        if (IsType(type, "IEND") || !visit(FileChunk{type, type + 4, length, intact})) return;
        at += 12 + std::size_t{length};
    }
}

void AppendPhys(const GpImage& image, std::vector<PngChunk>& chunks) {
    std::optional<PixelsPerMetre> resolution = FindResolution(image);
    if (!resolution) return;
    PngChunk chunk{"pHYs", {}};
    AppendBigEndian(chunk.data, resolution->x);
    AppendBigEndian(chunk.data, resolution->y);
    chunk.data.push_back(kPhysMetre);
    chunks.push_back(std::move(chunk));
}

// Each record: type, length, data; a record that runs past the item's end
// ends the list.
void AppendTextChunks(const GpImage& image, std::vector<PngChunk>& chunks) {
    PropertyValue item{};
    if (!FindProperty(image, PropertyTagPngTextChunks, item)) return;
    for (std::size_t at = 0; item.size - at >= 8;) {
        const BYTE* type = item.data + at;
        std::uint32_t length = ReadBigEndian32(type + 4);
        if (!IsTextType(type) || length > item.size - at - 8) return;
        chunks.push_back({std::string(reinterpret_cast<const char*>(type), 4),
                          std::vector<BYTE>(type + 8, type + 8 + length)});
        at += 8 + std::size_t{length};
    }
}

}  // namespace

std::vector<PngChunk> PngDescriptionChunks(const GpImage& image) {
    std::vector<PngChunk> chunks;
    AppendPhys(image, chunks);
    if (WORD orientation = FindOrientation(image); orientation != 1)
        chunks.push_back({"eXIf", OrientationOnlyExifBlock(orientation)});
    AppendTextChunks(image, chunks);
    return chunks;
}

void KeepPngDescriptionChunks(const BYTE* file, std::size_t size, const PngKeptChunkLimits& limits, GpImage& image) {
    bool beforeImageData = true, sawPhys = false, sawExif = false;
    ExifFacts exif;
    std::vector<BYTE> texts;
    std::size_t textCount = 0;
    ForEachChunk(file, size, [&](const FileChunk& chunk) {
        if (IsType(chunk.type, "IDAT")) beforeImageData = false;
        if (!chunk.intact || chunk.length > limits.maxChunkBytes) return true;
        if (IsTextType(chunk.type)) {
            if (textCount++ < limits.maxTextChunks) {
                texts.insert(texts.end(), chunk.type, chunk.type + 4);
                AppendBigEndian(texts, chunk.length);
                texts.insert(texts.end(), chunk.data, chunk.data + chunk.length);
            }
        } else if (beforeImageData && !sawPhys && IsType(chunk.type, "pHYs") && chunk.length == kPhysBytes) {
            sawPhys = true;
            if (chunk.data[8] == kPhysMetre)
                StoreResolution(image, ReadBigEndian32(chunk.data), ReadBigEndian32(chunk.data + 4),
                                ResolutionUnit::Metre);
        } else if (beforeImageData && !sawExif && IsType(chunk.type, "eXIf")) {
            sawExif = true;
            exif = ReadExifBlock(chunk.data, chunk.length);
        }
        return true;
    });
    // The format's own resolution goes first, whichever chunk came first.
    StoreExifFacts(image, exif);
    if (!texts.empty()) StoreProperty(image, PropertyTagPngTextChunks, PropertyTagTypeUndefined, texts.data(), texts.size());
}

}  // namespace Gdiplus
