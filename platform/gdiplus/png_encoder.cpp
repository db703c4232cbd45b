#include "platform/gdiplus/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <new>
#include <vector>

#include "platform/gdiplus/argb_conversion.h"

namespace Gdiplus {

namespace {

struct Output {
    std::FILE* file;
    bool writeFailed;
};

// Everything WritePng needs, as plain data: its frame holds a setjmp target,
// so nothing with a destructor may live there.
struct PngPlan {
    const GpImage* image;
    int bitDepth;
    int colorType;
    const png_color* palette;
    int paletteCount;
    const png_byte* alphas;
    int alphaCount;
    bool bgr;          // rows are stored blue first
    bool stripFiller;  // a fourth byte per pixel that the PNG does not keep
    bool convert;      // rows go through ConvertRowToArgb into rowBuffer first
    BYTE* rowBuffer;
    PngCompression compression;
    Output* output;
};

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, output->file) != size) {
        output->writeFailed = true;
        png_error(png, "write failed");
    }
}

void OnFlush(png_structp) {}

void SetHeader(png_structp png, png_infop info, const PngPlan& plan) {
    // The writer's default limits are those meant for untrusted input; any
    // bitmap that exists may be written.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, plan.image->width, plan.image->height, plan.bitDepth, plan.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (plan.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, plan.palette, plan.paletteCount);
        if (plan.alphaCount > 0) png_set_tRNS(png, info, plan.alphas, plan.alphaCount, nullptr);
        // Palette indices do not predict from their neighbours; filtering only
        // costs bytes.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_compression_level(png, plan.compression.level);
    png_set_compression_strategy(png, plan.compression.strategy);
}

bool WritePng(const PngPlan& plan) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, plan.output, OnWrite, OnFlush);
    SetHeader(png, info, plan);
    png_write_info(png, info);
    if (plan.bgr) png_set_bgr(png);
    if (plan.stripFiller) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (UINT y = 0; y < plan.image->height; ++y) {
        BYTE* row = plan.image->Row(y);
        if (plan.convert) {
            ConvertRowToArgb(*plan.image, y, plan.image->width, plan.rowBuffer);
            row = plan.rowBuffer;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

UINT HighestIndex(const GpImage& image) {
    UINT bits = BitsInFormatCode(image.format);
    UINT perByte = 8 / bits;
    UINT mask = (1u << bits) - 1;
    UINT highest = 0;
    for (UINT y = 0; y < image.height; ++y) {
        const BYTE* row = image.Row(y);
        for (UINT x = 0; x < image.width; ++x) {
            UINT shift = (perByte - 1 - x % perByte) * bits;
            highest = std::max(highest, (row[x / perByte] >> shift) & mask);
        }
    }
    return highest;
}

struct IndexedColors {
    std::vector<png_color> colors;
    std::vector<png_byte> alphas;  // up to the last entry that is not opaque
};

IndexedColors PaletteFor(const GpImage& image) {
    std::size_t capacity = std::size_t{1} << BitsInFormatCode(image.format);
    std::size_t count = std::max<std::size_t>(image.palette.size(), HighestIndex(image) + 1);
    count = std::min(count, capacity);
    IndexedColors result;
    result.colors.resize(count, png_color{0, 0, 0});
    std::vector<png_byte> alphas(count, 255);
    for (std::size_t i = 0; i < std::min(count, image.palette.size()); ++i) {
        ARGB c = image.palette[i];
        result.colors[i] = png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                     static_cast<png_byte>(c)};
        alphas[i] = static_cast<png_byte>(c >> 24);
    }
    auto lastTranslucent = std::find_if(alphas.rbegin(), alphas.rend(), [](png_byte a) { return a != 255; });
    alphas.erase(lastTranslucent.base(), alphas.end());
    result.alphas = std::move(alphas);
    return result;
}

Status Encode(const GpImage& image, std::FILE* file, PngCompression compression) {
    if (!file || image.width == 0 || image.height == 0 || !image.scan0) return InvalidParameter;
    Output output{file, false};
    PngPlan plan{};
    plan.image = &image;
    plan.compression = compression;
    plan.output = &output;
    IndexedColors indexed;
    std::vector<BYTE> rowBuffer;
    switch (image.format) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed:
        indexed = PaletteFor(image);
        plan.bitDepth = static_cast<int>(BitsInFormatCode(image.format));
        plan.colorType = PNG_COLOR_TYPE_PALETTE;
        plan.palette = indexed.colors.data();
        plan.paletteCount = static_cast<int>(indexed.colors.size());
        plan.alphas = indexed.alphas.data();
        plan.alphaCount = static_cast<int>(indexed.alphas.size());
        break;
    case PixelFormat24bppRGB:
        plan = {plan.image, 8, PNG_COLOR_TYPE_RGB, nullptr, 0, nullptr, 0, true, false, false, nullptr,
                compression, &output};
        break;
    case PixelFormat32bppRGB:
        plan = {plan.image, 8, PNG_COLOR_TYPE_RGB, nullptr, 0, nullptr, 0, true, true, false, nullptr,
                compression, &output};
        break;
    case PixelFormat32bppARGB:
        plan = {plan.image, 8, PNG_COLOR_TYPE_RGBA, nullptr, 0, nullptr, 0, true, false, false, nullptr,
                compression, &output};
        break;
    default:
        if (!CanConvertToArgb(image.format)) return NotImplemented;
        rowBuffer.resize(static_cast<std::size_t>(image.width) * 4);
        plan = {plan.image, 8, PNG_COLOR_TYPE_RGBA, nullptr, 0, nullptr, 0, true, false, true, rowBuffer.data(),
                compression, &output};
        break;
    }
    if (WritePng(plan)) return Ok;
    return output.writeFailed ? Win32Error : GenericError;
}

}  // namespace

bool CanEncodePng(PixelFormat format) { return CanConvertToArgb(format); }

// Measured on quantized 1024x768 photos (bench/png_encoder_bench): level 9
// is at most 0.3% smaller than 6 and often larger on grainy images, at up to
// four times the time; lower levels and the RLE or Huffman-only strategies
// cost 12 to 60% in size.
PngCompression DefaultPngCompression() { return {6, Z_DEFAULT_STRATEGY}; }

Status EncodePng(const GpImage& image, std::FILE* file, PngCompression compression) {
    try {
        return Encode(image, file, compression);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
}

}  // namespace Gdiplus
