// PNG through libpng. Colour types map to the closest bitmap format:
// palette and grey images of up to 8 bits stay indexed (2-bit ones widen to
// 8 bits a pixel), 8-bit colour becomes 24bppRGB or 32bppARGB, 16-bit colour
// or grey becomes 48bppRGB or 64bppARGB with full-range little-endian
// channels. tRNS ends up in palette alpha or in an alpha channel.
#include <png.h>

#include <cstring>
#include <vector>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/indexed_palette.h"
#include "platform/gdiplus/png_color_chunks.h"
#include "platform/gdiplus/property_items.h"

namespace Gdiplus::codecs {

namespace {

constexpr BYTE pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Ancillary chunks (text, profiles) may not make libpng allocate more than
// this, whatever they claim.
constexpr png_alloc_size_t maxChunkBytes = 16u << 20;
constexpr png_uint_32 maxCachedChunks = 256;

struct MemorySource {
    const BYTE* data;
    std::size_t size;
    std::size_t position;
};

// What the header pass learns; plain data, since it crosses a longjmp.
struct PngLayout {
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    PixelFormat format;
    std::size_t rowBytes;
};

void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, std::size_t length) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->position) png_error(png, "unexpected end of file");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

bool HasTrns(png_structp png, png_infop info) { return png_get_valid(png, info, PNG_INFO_tRNS) != 0; }

// Sets the transforms that give the image's natural bitmap format; returns it.
PixelFormat SetNaturalTransforms(png_structp png, png_infop info, int colorType, int bitDepth) {
    bool trns = HasTrns(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 16)) {
        switch (bitDepth) {
        case 1: return PixelFormat1bppIndexed;
        case 4: return PixelFormat4bppIndexed;
        case 2: png_set_packing(png); return PixelFormat8bppIndexed;
        default: return PixelFormat8bppIndexed;
        }
    }
    bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    if (trns) png_set_tRNS_to_alpha(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (bitDepth == 16) {
        png_set_swap(png);
        return alpha ? PixelFormat64bppARGB : PixelFormat48bppRGB;
    }
    return alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
}

PixelFormat SetArgbTransforms(png_structp png) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    return PixelFormat32bppARGB;
}

// No C++ object with a destructor may live in a frame that calls setjmp.
bool ReadPngHeader(png_structp png, png_infop info, bool toArgb, PngLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, MaxImageSide, MaxImageSide);
    png_set_chunk_malloc_max(png, maxChunkBytes);
    png_set_chunk_cache_max(png, maxCachedChunks);
    // libpng folds sRGB, gAMA and cHRM into one colour space (sRGB alone
    // reports gAMA and cHRM too, values it finds inconsistent are dropped);
    // taken as unknown chunks they arrive as the file stores them.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS,
                                reinterpret_cast<png_const_bytep>(PngRawColorChunkNames), PngRawColorChunkCount);
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &layout->width, &layout->height, &layout->bitDepth, &layout->colorType, &interlace,
                 nullptr, nullptr);
    layout->format = toArgb ? SetArgbTransforms(png)
                            : SetNaturalTransforms(png, info, layout->colorType, layout->bitDepth);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool ReadPngRows(png_structp png, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

void SetPngPalette(png_structp png, png_infop info, const PngLayout& layout, GpImage& image) {
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        for (int i = 0; i < count; ++i)
            image.palette.push_back(OpaqueColor(entries[i].red, entries[i].green, entries[i].blue));
    } else {
        image.palette = GreyPalette(1u << layout.bitDepth);
    }
    if (!HasTrns(png, info)) return;
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p grey = nullptr;
    png_get_tRNS(png, info, &alpha, &alphaCount, &grey);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < alphaCount && i < static_cast<int>(image.palette.size()); ++i)
            image.palette[i] = (image.palette[i] & 0x00FFFFFFu) | (ARGB{alpha[i]} << 24);
    } else if (grey && grey->gray < image.palette.size()) {
        image.palette[grey->gray] &= 0x00FFFFFFu;
    }
    image.paletteFlags |= PaletteFlagsHasAlpha;
}

void KeepIccProfile(png_structp png, png_infop info, GpImage& image) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0) {
        image.iccProfile.assign(profile, profile + length);
        if (name) StoreProperty(image, PropertyTagICCProfileDescriptor, PropertyTagTypeASCII,
                                reinterpret_cast<const BYTE*>(name), std::strlen(name) + 1);
    }
}

// Colour chunks after the image data are out of place and say nothing.
void KeepColorChunks(png_structp png, png_infop info, GpImage& image) {
    png_unknown_chunkp chunks = nullptr;
    int count = png_get_unknown_chunks(png, info, &chunks);
    for (int i = 0; i < count; ++i)
        if ((chunks[i].location & PNG_AFTER_IDAT) == 0)
            KeepPngColorChunk(image, reinterpret_cast<const char*>(chunks[i].name), chunks[i].data, chunks[i].size);
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

Status Decode(const BYTE* data, std::size_t size, bool toArgb, std::unique_ptr<GpImage>& image) {
    if (!IsPng(data, size)) return UnknownImageFormat;
    MemorySource source{data, size, 0};
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!reader.png) return OutOfMemory;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return OutOfMemory;
    png_set_read_fn(reader.png, &source, ReadFromMemory);

    PngLayout layout{};
    if (!ReadPngHeader(reader.png, reader.info, toArgb, &layout)) return InvalidParameter;
    Status status = CheckBitmapSize(layout.width, layout.height, layout.format, size);
    if (status != Ok) return status;
    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(layout.width, layout.height, layout.format, decoded);
    if (status != Ok) return status;
    if (layout.rowBytes > static_cast<std::size_t>(decoded->stride)) return GenericError;

    if (IsIndexedFormat(layout.format)) SetPngPalette(reader.png, reader.info, layout, *decoded);
    std::vector<png_bytep> rows(layout.height);
    for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = decoded->Row(y);
    if (!ReadPngRows(reader.png, rows.data())) return InvalidParameter;

    CoverPixelIndexes(*decoded);
    KeepIccProfile(reader.png, reader.info, *decoded);
    KeepColorChunks(reader.png, reader.info, *decoded);
    image = std::move(decoded);
    return Ok;
}

}  // namespace

bool IsPng(const BYTE* data, std::size_t size) {
    return size >= sizeof pngSignature && std::memcmp(data, pngSignature, sizeof pngSignature) == 0;
}

Status DecodePng(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    return Decode(data, size, false, image);
}

Status DecodePngToArgb(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    return Decode(data, size, true, image);
}

}  // namespace Gdiplus::codecs
