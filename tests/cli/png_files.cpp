// PNG fixtures written and read with libpng directly.
#include "png_files.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <png.h>

namespace {

// Writes RGBA test images and reads palette images back, calling libpng directly. Both directions
// open the file through a handle that closes it on return or throw, then drive libpng in its
// required order: header, rows, end. A libpng error jumps back to the setjmp point, where the
// libpng structs are freed and the error becomes a runtime_error naming the path.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::string& path, const char* mode) {
    File file(std::fopen(path.c_str(), mode));
    if (!file) throw std::runtime_error("cannot open " + path);
    return file;
}

}  // namespace

// Needs width * height pixels in row order, each laid out as four bytes r, g, b, a, because the
// rows go to libpng uncopied. With width 10, row 20 starts at pixel 200.
void WriteRgbaPng(const std::string& path, int width, int height, const std::vector<Rgba>& pixels) {
    File file = Open(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(&pixels[static_cast<std::size_t>(y) * width]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

PalettePng ReadPng(const std::string& path) {
    File file = Open(path, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PalettePng result;
    // Declared ahead of setjmp so that an error jump stays within its scope.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("cannot read " + path);
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    result.width = static_cast<int>(png_get_image_width(png, info));
    result.height = static_cast<int>(png_get_image_height(png, info));
    result.colorType = png_get_color_type(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    // Other colour types return only size, type and depth, with palette and indices empty.
    if (result.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp plte = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &plte, &count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
        // tRNS may be shorter than the palette or absent; entries past its end are opaque. With 3
        // colours and 2 alphas, entry 2 gets 255.
        for (int i = 0; i < count; ++i)
            result.palette.push_back(
                {plte[i].red, plte[i].green, plte[i].blue, i < alphaCount ? alpha[i] : std::uint8_t{255}});
        // At depth 8 each index fills one byte, so libpng can write rows straight into indices,
        // which must be sized before the row pointers are taken.
        if (result.bitDepth == 8) {
            result.indices.resize(static_cast<std::size_t>(result.width) * result.height);
            for (int y = 0; y < result.height; ++y)
                rows.push_back(&result.indices[static_cast<std::size_t>(y) * result.width]);
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}
