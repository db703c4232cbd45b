// PNG through libpng. Color types map to the closest bitmap format:
// palette and grey images of up to 8 bits stay indexed (2-bit ones widen to
// 8 bits a pixel), 8-bit colour becomes 24bppRGB or 32bppARGB, 16-bit colour
// or grey becomes 48bppRGB or 64bppARGB with full-range little-endian
// channels. tRNS ends up in palette alpha or in an alpha channel.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdiplus/codecs/byte_reader.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decode_progress.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/indexed_palette.h"
#include "platform/gdiplus/codecs/png_rows.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/png_chunk_reader.h"
#include "platform/gdiplus/png_color_chunks.h"
#include "platform/gdiplus/png_description_chunks.h"
#include "platform/gdiplus/property_items.h"
#include "platform/gdiplus/zlib_inflater.h"
#include "platform/threads/parallel.h"
#include "platform/threads/populate_ahead.h"

namespace Gdiplus::codecs {

namespace {

// libpng allocates no more than this for an ancillary chunk it keeps (a
// profile); text and unknown chunks it skips without allocating.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;
constexpr png_uint_32 kMaxCachedChunks = 256;
// Deflate codes at most 258 bytes in two bits, so no zlib stream inflates
// to more than 1032 times its size.
constexpr std::uint64_t kDeflateExpansion = 1032;

// What the decoder passes libpng as its input and its error and memory
// context; plain data, since it crosses a longjmp.
struct PngContext {
    MemorySource source;
    bool truncated;
    bool outOfMemory;
    char message[128];
};

Status Refused(const std::string& reason) {
    SetFailureReason(reason);
    return InvalidParameter;
}

// Walks the chunks before libpng sees them: the whole file is in memory, so
// a chunk claiming more bytes than remain is refused here, before libpng
// would allocate what it claims. Checks the header's size against the
// limits and the pixel data (the IDAT chunks) against the image it must fill.
Status CheckPngChunks(const BYTE* data, std::size_t size) {
    PngChunkReader chunks(data, size);
    PngChunkView chunk;
    std::string failure;
    if (!chunks.Next(chunk, failure)) return Refused(failure);
    if (!chunk.Is("IHDR") || chunk.length != 13) return Refused("PNG: IHDR chunk missing or malformed");
    const PngHeader header = ReadPngHeader(data);
    Status status = CheckImageLimits(header.width, header.height);
    if (status != Ok) return status;
    std::uint64_t idatBytes = 0;
    do {
        if (!chunks.Next(chunk, failure)) return Refused(failure);
        if (chunk.Is("IDAT")) idatBytes += chunk.length;
    } while (!chunk.Is("IEND"));
    return CheckDecodeBudget("PNG", header.SampleBytes(), idatBytes, kDeflateExpansion, header.width,
                             header.height);
}

// Inflates the IDAT chunks (whose lengths CheckPngChunks has checked) and
// stops once `needed` bytes came out. Ok when they did.
Status CheckIdatInflates(const BYTE* data, std::size_t size, std::uint64_t needed) {
    ZlibInflater inflater;
    if (!inflater.Ready()) return NotEnoughMemory();
    std::vector<Bytef> scratch(std::size_t{1} << 16);
    z_stream& stream = inflater.Stream();
    PngChunkReader chunks(data, size);
    std::string failure;
    for (PngChunkView chunk; chunks.Next(chunk, failure) && !chunk.Is("IEND");) {
        if (!chunk.Is("IDAT")) continue;
        stream.next_in = const_cast<Bytef*>(chunk.data);
        stream.avail_in = chunk.length;
        while (stream.avail_in > 0) {
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<uInt>(scratch.size());
            int result = inflate(&stream, Z_NO_FLUSH);
            if (stream.total_out >= needed) return Ok;
            if (result == Z_STREAM_END) break;
            if (result == Z_MEM_ERROR) return NotEnoughMemory();
            if (result != Z_OK && result != Z_BUF_ERROR)
                return Refused(std::string("PNG: IDAT: ") + (stream.msg ? stream.msg : "invalid data"));
        }
    }
    return Refused("PNG: not enough image data");
}

// What the header pass learns; plain data, since it crosses a longjmp.
struct PngLayout {
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colorType;
    PixelFormat format;
    std::size_t rowBytes;
    int passes;  // 7 when interlaced, else 1
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    std::strncpy(context->message, message ? message : "", sizeof context->message - 1);
    png_longjmp(png, 1);
}

png_voidp AllocateForPng(png_structp png, png_alloc_size_t bytes) {
    void* memory = std::malloc(bytes);
    if (!memory) static_cast<PngContext*>(png_get_mem_ptr(png))->outOfMemory = true;
    return memory;
}

void FreeForPng(png_structp, png_voidp memory) { std::free(memory); }

Status Failed(const PngContext& context) {
    if (context.outOfMemory) return NotEnoughMemory();
    return Refused(context.truncated ? std::string("truncated PNG data") : "PNG: " + std::string(context.message));
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, std::size_t length) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    if (length > context->source.Remaining()) {
        context->truncated = true;
        png_error(png, "unexpected end of file");
    }
    context->source.Read(out, length);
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
bool ReadPngInfo(png_structp png, png_infop info, bool toArgb, PngLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    // A zlib header may declare a window smaller than the copies of its
    // data reach; inflating with the full window decodes such a stream, as
    // the direct reader does, instead of refusing it for some layouts.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#ifdef PNG_IGNORE_ADLER32
    // Each IDAT chunk's CRC already covers the compressed bytes, and libpng
    // refuses a critical chunk whose CRC is wrong; the zlib checksum over
    // the inflated rows would check the same data a second time.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    // Suggested palettes are never used; text and eXIf are taken from the
    // file's bytes (KeepPngDescriptionChunks). Skipped, they cost nothing.
    static const png_byte ignored[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored, 5);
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
    layout->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Row by row, as png_read_image reads them, telling `ahead` how far the
// rows are written; an interlaced image writes every row on each pass.
bool ReadPngRows(png_structp png, const PngLayout* layout, png_bytep* rows, GpImage* image,
                 pigmo::PopulateAhead* ahead, DecodeProgress* progress) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < layout->passes; ++pass) {
        for (png_uint_32 y = 0; y < layout->height; ++y) {
            png_read_row(png, rows[y], nullptr);
            if (layout->passes != 1) continue;
            ahead->Reached(static_cast<std::size_t>(image->stride) * (y + 1));
            progress->Reached(y + 1);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// The channels of a layout whose rows are read directly (8-bit RGB without
// tRNS, 8-bit RGBA, not interlaced, in its natural format); 0 for libpng.
unsigned DirectChannels(const PngLayout& layout, bool toArgb) {
    if (toArgb || layout.passes != 1 || layout.bitDepth != 8) return 0;
    if (layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA && layout.format == PixelFormat32bppARGB) return 4;
    if (layout.colorType == PNG_COLOR_TYPE_RGB && layout.format == PixelFormat24bppRGB) return 3;
    return 0;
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
    Status status = CheckPngChunks(data, size);
    if (status != Ok) return status;
    const std::uint64_t sampleBytes = ReadPngHeader(data).SampleBytes();
    if (sampleBytes > kCheckFirstBytes) {
        status = CheckIdatInflates(data, size, sampleBytes);
        if (status != Ok) return status;
    }
    PngContext context{{{data, size}, 0}, false, false, {}};
    PngReader reader;
    reader.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning, &context,
                                          AllocateForPng, FreeForPng);
    if (!reader.png) return NotEnoughMemory();
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return NotEnoughMemory();
    png_set_read_fn(reader.png, &context, ReadFromMemory);

    PngLayout layout{};
    if (!ReadPngInfo(reader.png, reader.info, toArgb, &layout)) return Failed(context);
    status = CheckBitmapSize(layout.width, layout.height, layout.format);
    if (status != Ok) return status;
    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(layout.width, layout.height, layout.format, decoded);
    if (status != Ok) return status;
    if (layout.rowBytes > static_cast<std::size_t>(decoded->stride)) {
        SetFailureReason("PNG: rows longer than the bitmap's");
        return GenericError;
    }

    if (IsIndexedFormat(layout.format)) SetPngPalette(reader.png, reader.info, layout, *decoded);
    // The decoders are reached through calls that carry no thread count:
    // the count in force on this thread.
    pigmo::PopulateAhead ahead(decoded->ownPixels.data(), layout.passes == 1 ? decoded->ownPixels.size() : 0,
                               pigmo::ThreadCount());
    DecodeProgress progress(*decoded);
    if (const unsigned channels = DirectChannels(layout, toArgb); channels != 0) {
        // libpng has read up to the first IDAT chunk's data.
        status = ReadTrueColorRows(data, size, static_cast<std::size_t>(context.source.position), channels, *decoded,
                                   ahead, progress);
        if (status != Ok) return status;
    } else {
        std::vector<png_bytep> rows(layout.height);
        for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = decoded->Row(y);
        if (!ReadPngRows(reader.png, &layout, rows.data(), decoded.get(), &ahead, &progress)) return Failed(context);
    }

    CoverPixelIndexes(*decoded);
    KeepIccProfile(reader.png, reader.info, *decoded);
    KeepColorChunks(reader.png, reader.info, *decoded);
    KeepPngDescriptionChunks(data, size, {kMaxChunkBytes, kMaxCachedChunks}, *decoded);
    image = std::move(decoded);
    return Ok;
}

}  // namespace

bool IsPng(const BYTE* data, std::size_t size) { return Matches(kPngSignature, data, size); }

Status DecodePng(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    return Decode(data, size, false, image);
}

Status DecodePngToArgb(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    return Decode(data, size, true, image);
}

}  // namespace Gdiplus::codecs
