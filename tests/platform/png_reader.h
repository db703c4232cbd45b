// Reads a PNG file back with libpng itself, exactly as stored: no expansion
// of palettes or bit depths, so the encoder's choices can be checked.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

struct StoredPng {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;  // tRNS of a palette image
    bool hasTransparency = false;
    std::vector<std::vector<png_byte>> rows;
};

// Only plain data in this frame: libpng leaves it by longjmp.
inline bool ReadStoredPng(const char* path, StoredPng* out) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    out->colorType = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (png_get_PLTE(png, info, &palette, &paletteCount)) out->palette.assign(palette, palette + paletteCount);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    out->hasTransparency = png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) != 0;
    if (out->hasTransparency && alphas) out->alphas.assign(alphas, alphas + alphaCount);
    png_bytepp rows = png_get_rows(png, info);
    std::size_t rowBytes = png_get_rowbytes(png, info);
    for (png_uint_32 y = 0; y < out->height; ++y) out->rows.emplace_back(rows[y], rows[y] + rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>

// The filter type byte that starts each stored row, read from the raw IDAT
// data; empty when the file cannot be taken apart.
inline std::vector<int> StoredRowFilters(const char* path, std::size_t rowBytes, std::size_t height) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<unsigned char> compressed;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        std::uint32_t length = (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        if (at + 12 + length > file.size()) return {};
        if (std::equal(file.begin() + at + 4, file.begin() + at + 8, "IDAT"))
            compressed.insert(compressed.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
        at += 12 + length;
    }
    std::vector<unsigned char> raw(height * (rowBytes + 1));
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, compressed.data(), compressed.size()) != Z_OK || rawSize != raw.size())
        return {};
    std::vector<int> filters;
    for (std::size_t y = 0; y < height; ++y) filters.push_back(raw[y * (rowBytes + 1)]);
    return filters;
}
