// A PNG's pHYs, eXIf and text chunks, read and written.
#include "platform/gdiplus/png_description_chunks.h"

#include <cstring>
#include <string>

#include "platform/gdiplus/big_endian.h"
#include "platform/gdiplus/exif_block.h"
#include "platform/gdiplus/orientation_and_resolution.h"
#include "platform/gdiplus/png_chunk_reader.h"
#include "platform/gdiplus/png_text_rules.h"
#include "platform/gdiplus/property_items.h"

namespace Gdiplus {

namespace {

// Keeps a PNG's pHYs, eXIf and text chunks as property items on decoding and builds chunks from
// such items on encoding. KeepPngDescriptionChunks walks the file once, filters chunks by place,
// limits and CRC, and packs the texts into a single item as records of type, big-endian length and
// data. AppendTextChunks parses that same layout, so the two must change together.
constexpr std::size_t kPhysBytes = 9;
constexpr BYTE kPhysMetre = 1;

bool IsType(const BYTE* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool IsTextType(const BYTE* type) { return IsType(type, "tEXt") || IsType(type, "zTXt") || IsType(type, "iTXt"); }

void AppendBigEndian(std::vector<BYTE>& out, std::uint32_t value) {
    BYTE bytes[4];
    PutBigEndian32(value, bytes);
    out.insert(out.end(), bytes, bytes + 4);
}

void AppendPhys(const GpImage& image, std::vector<PngChunk>& chunks) {
    std::optional<PixelsPerMetre> resolution = FindResolution(image);
    if (!resolution) return;
    PngChunk chunk{PngType("pHYs"), {}};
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
    // The subtraction cannot wrap, because `at` moves only past records already found to fit.
    for (std::size_t at = 0; item.size - at >= 8;) {
        const BYTE* type = item.data + at;
        std::uint32_t length = ReadBigEndian32(type + 4);
        // The 8 is the record's own type and length: in an item of 20 bytes a first record may
        // hold 12 bytes of data, not 13. A record of another type also ends the list rather than
        // being skipped.
        if (!IsTextType(type) || length > item.size - at - 8) return;
        const PngChunkType chunkType = {static_cast<char>(type[0]), static_cast<char>(type[1]),
                                        static_cast<char>(type[2]), static_cast<char>(type[3])};
        chunks.push_back({chunkType, std::vector<BYTE>(type + 8, type + 8 + length)});
        at += 8 + std::size_t{length};
    }
}

}  // namespace

std::vector<PngChunk> PngDescriptionChunks(const GpImage& image) {
    std::vector<PngChunk> chunks;
    AppendPhys(image, chunks);
    // Orientation 1 also stands for a missing or unusable item, and needs no chunk.
    if (WORD orientation = FindOrientation(image); orientation != 1)
        chunks.push_back({PngType("eXIf"), OrientationOnlyExifBlock(orientation)});
    AppendTextChunks(image, chunks);
    return chunks;
}

void KeepPngDescriptionChunks(const BYTE* file, std::size_t size, const PngKeptChunkLimits& limits, GpImage& image) {
    bool beforeImageData = true, sawPhys = false, sawExif = false;
    ExifFacts exif;
    std::vector<BYTE> texts;
    std::size_t textCount = 0, textBytes = 0;
    PngChunkReader chunks(file, size);
    std::string failure;  // the reading stops there: the decoder has judged the file
    for (PngChunkView chunk; chunks.Next(chunk, failure) && !chunk.Is("IEND");) {
        // From the first IDAT on, pHYs and eXIf are passed over, while text is still accepted.
        if (chunk.Is("IDAT")) beforeImageData = false;
        // Only the chunks kept have their CRC computed: the image data's
        // chunks are the decoder's to check, and text past the limits is
        // dropped unread.
        const bool text = IsTextType(chunk.type);
        const bool kept = text || (beforeImageData && (chunk.Is("pHYs") || chunk.Is("eXIf")));
        if (!kept || chunk.length > limits.maxChunkBytes) continue;
        // A text too large for the remaining room is skipped without ending the walk, so a smaller
        // one later can still be kept. The check keeps textBytes within kMaxKeptTextBytes, so the
        // subtraction cannot wrap.
        if (text && (textCount == limits.maxTextChunks || chunk.length > kMaxKeptTextBytes - textBytes)) continue;
        if (!chunk.CrcMatches()) continue;
        if (text) {
            // A text that breaks the rules is dropped without using up the count or the bytes.
            if (FollowsTextRules(chunk)) {
                ++textCount;
                textBytes += chunk.length;
                texts.insert(texts.end(), chunk.type, chunk.type + 4);
                AppendBigEndian(texts, chunk.length);
                texts.insert(texts.end(), chunk.data, chunk.data + chunk.length);
            }
        } else if (beforeImageData && !sawPhys && chunk.Is("pHYs") && chunk.length == kPhysBytes) {
            // Set before the unit is looked at: the first pHYs of the right length and CRC settles
            // the matter, even when its unit is not the metre and nothing is stored.
            sawPhys = true;
            if (chunk.data[8] == kPhysMetre)
                StoreResolution(image, ReadBigEndian32(chunk.data), ReadBigEndian32(chunk.data + 4),
                                ResolutionUnit::Metre);
        } else if (beforeImageData && !sawExif && chunk.Is("eXIf")) {
            // Later eXIf chunks are ignored. The facts wait in `exif` until the walk is over.
            sawExif = true;
            exif = ReadExifBlock(chunk.data, chunk.length);
        }
    }
    // The format's own resolution goes first, whichever chunk came first.
    StoreExifFacts(image, exif);
    if (!texts.empty()) StoreProperty(image, PropertyTagPngTextChunks, PropertyTagTypeUndefined, texts.data(), texts.size());
}

}  // namespace Gdiplus
