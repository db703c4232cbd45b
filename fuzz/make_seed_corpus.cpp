// Writes the fuzz targets' seeds: a few small valid files of each format,
// made with the same writers as the decoder tests, as
// <folder>/<format>/seed-<what>.<ext>. Run it when the seeds are to change and
// commit what it writes; the codec tests replay the files, and every fuzz run
// starts from them. (The corpus also keeps, under names that say their
// defect, the inputs that once broke a decoder.)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include "tests/codecs/fixtures.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// One file to write: the format doubles as the folder name, and the name carries the extension.
struct Seed {
    const char* format;
    const char* name;
    Bytes bytes;
};

// Channel values that differ from pixel to pixel, so that no decoder can
// pass with a constant answer.
Bytes Ramp(std::size_t count, int step = 37) {
    Bytes bytes(count);
    // The cast keeps the value modulo 256: with step 37 the bytes run 11, 48, 85, 122, 159, 196,
    // 233, then 14. The steps used here are odd, so 256 bytes pass before the sequence repeats.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(i * step + 11);
    return bytes;
}

std::vector<Seed> PngSeeds() {
    PngLayout rgba;
    rgba.width = 4, rgba.height = 3, rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows = Ramp(4 * 3 * 4);

    PngLayout rgb;  // read directly, its data in many IDAT chunks
    rgb.width = 5, rgb.height = 4, rgb.colorType = PNG_COLOR_TYPE_RGB, rgb.idatBytes = 12;
    rgb.rows = Ramp(5 * 4 * 3, 29);

    PngLayout palette;
    palette.width = 3, palette.height = 2, palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 128, 0}, {10, 20, 30}};
    // Fewer alphas than colours: the first entry is transparent, the second half so, and the
    // third, having none, is opaque by the PNG rules.
    palette.trnsAlpha = {0, 128};
    palette.rows = {0, 1, 2, 2, 1, 0};

    PngLayout grey;
    grey.width = 9, grey.height = 3, grey.colorType = PNG_COLOR_TYPE_GRAY, grey.bitDepth = 1;
    grey.interlaced = true;
    // Nine one-bit pixels need two bytes a row, the second with a single bit in use, so this seed
    // exercises a partly filled last byte as well as interlacing.
    grey.rows = Ramp(PngRowBytes(9, PNG_COLOR_TYPE_GRAY, 1) * 3);

    PngLayout deep;
    deep.width = 2, deep.height = 2, deep.colorType = PNG_COLOR_TYPE_RGB, deep.bitDepth = 16;
    // Three samples of two bytes each make six bytes a pixel.
    deep.rows = Ramp(2 * 2 * 6);
    deep.icc = SrgbProfile();

    return {{"png", "rgba-4x3.png", WritePng(rgba)},
            {"png", "rgb-many-idat-5x4.png", WritePng(rgb)},
            {"png", "palette-trns-3x2.png", WritePng(palette)},
            {"png", "grey-1bit-interlaced-9x3.png", WritePng(grey)},
            {"png", "rgb-16bit-icc-2x2.png", WritePng(deep)}};
}

std::vector<Seed> JpegSeeds() {
    JpegLayout rgb;
    rgb.width = 8, rgb.height = 8, rgb.components = 3;
    rgb.pixels = Ramp(8 * 8 * 3, 7);

    JpegLayout grey;
    // Nine rows are one more than a block of eight, so the last row of blocks is only partly
    // covered by the image.
    grey.width = 16, grey.height = 9, grey.components = 1, grey.progressive = true;
    grey.pixels = Ramp(16 * 9, 5);

    JpegLayout cmyk;
    cmyk.width = 4, cmyk.height = 4, cmyk.components = 4;
    cmyk.pixels = Ramp(4 * 4 * 4, 13);
    cmyk.icc = SrgbProfile();

    return {{"jpeg", "rgb-8x8.jpg", WriteJpeg(rgb)},
            {"jpeg", "grey-progressive-16x9.jpg", WriteJpeg(grey)},
            {"jpeg", "cmyk-icc-4x4.jpg", WriteJpeg(cmyk)}};
}

std::vector<Seed> GifSeeds() {
    GifLayout plain;
    plain.screenWidth = plain.width = 4, plain.screenHeight = plain.height = 4;
    plain.palette = {{0, 0, 0}, {255, 255, 255}, {200, 10, 10}, {10, 200, 10}};
    plain.transparent = 3;
    // Each row is the one above shifted by one, so each of the four indices, the transparent 3
    // included, occurs in each row and column.
    plain.pixels = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2};

    GifLayout framed;
    framed.screenWidth = 6, framed.screenHeight = 5, framed.background = 1;
    // The frame covers columns 1 to 3 and rows 1 to 3 of a 6 x 5 screen, which leaves a border on
    // all sides that the frame does not paint.
    framed.left = 1, framed.top = 1, framed.width = 3, framed.height = 3;
    framed.interlaced = true, framed.localPalette = true;
    framed.palette = {{1, 2, 3}, {40, 50, 60}};
    framed.pixels = {0, 1, 0, 1, 0, 1, 0, 1, 0};

    return {{"gif", "transparent-4x4.gif", WriteGif(plain)},
            {"gif", "interlaced-frame-in-6x5.gif", WriteGif(framed)}};
}

std::vector<Seed> TiffSeeds() {
    TiffLayout rgb;
    rgb.width = 3, rgb.height = 2, rgb.samples = 3;
    rgb.pixels = Ramp(3 * 2 * 3);

    TiffLayout rgba;
    rgba.width = 4, rgba.height = 3, rgba.samples = 4, rgba.compression = COMPRESSION_LZW, rgba.bigEndian = true;
    rgba.pixels = Ramp(4 * 3 * 4);
    rgba.icc = SrgbProfile();

    return {{"tiff", "rgb-3x2.tif", WriteTiff(rgb)}, {"tiff", "rgba-lzw-big-endian-icc-4x3.tif", WriteTiff(rgba)}};
}

std::vector<Seed> WebpSeeds() {
    // Both seeds hold this same image; the second differs by the profile wrapped around it.
    const Bytes simple = WriteWebpLossless(4, 4, Ramp(4 * 4 * 4));
    return {{"webp", "lossless-4x4.webp", simple},
            {"webp", "lossless-icc-4x4.webp", WithWebpIcc(simple, 4, 4, SrgbProfile())}};
}

// Sets only the size and depth. The callers fill in the rest, and those that need a negative or
// doubled height pass it as it is to stand in the header.
DibLayout Dib(int width, int height, UINT bitCount) {
    DibLayout layout;
    layout.width = width, layout.height = height, layout.bitCount = bitCount;
    return layout;
}

std::vector<Seed> BmpSeeds() {
    DibLayout rgb = Dib(3, 2, 24);
    rgb.pixels = Ramp(2 * 12);  // rows padded to 12 bytes

    DibLayout palette = Dib(4, -2, 8);  // top-down
    palette.palette = {Argb(0, 255, 0, 0), Argb(0, 0, 255, 0), Argb(0, 0, 0, 255)};
    // In a BMP header a count of zero would mean the full 256 entries at 8 bits, not the three
    // given here.
    palette.colorsUsed = 3;
    palette.pixels = {0, 1, 2, 1, 2, 1, 0, 0};

    DibLayout masked = Dib(2, 2, 32);
    masked.headerSize = 124;
    masked.compression = 3;  // bit fields
    // Red, green, blue, alpha. Pixels are little-endian words, so the first four bytes of the
    // ramp, 11, 48, 85, 122, read as blue 11, green 48, red 85 and alpha 122.
    masked.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    masked.pixels = Ramp(2 * 2 * 4);

    return {{"bmp", "rgb-24bit-3x2.bmp", WriteBmp(rgb)},
            {"bmp", "palette-8bit-top-down-4x2.bmp", WriteBmp(palette)},
            {"bmp", "bitfields-32bit-v5-2x2.bmp", WriteBmp(masked)}};
}

std::vector<Seed> IcoSeeds() {
    PngLayout png;
    png.width = png.height = 3, png.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    png.rows = Ramp(3 * 3 * 4);

    // The header's height counts both parts, so 4 stands for an image of 2 rows, and the entry
    // below says 2 x 2.
    DibLayout colors = Dib(2, 4, 32);  // colour rows, then as many mask rows
    Bytes dib = DibTables(colors);
    Append(dib, Ramp(2 * 2 * 4));
    // The mask has one bit a pixel, each row padded to four bytes. 0x40 marks the second pixel of
    // the first stored row, 0x80 the first pixel of the next.
    Append(dib, {0x40, 0, 0, 0, 0x80, 0, 0, 0});

    return {{"ico", "png-entry-3x3.ico", WriteIco({{3, 3, 32, WritePng(png)}})},
            {"ico", "dib-32bit-and-png-entries.ico", WriteIco({{2, 2, 32, dib}, {3, 3, 32, WritePng(png)}})}};
}

// The quantizer's target reads a width byte, a threshold byte and pixels.
std::vector<Seed> QuantizerSeeds() {
    Bytes gradient = {7, 0};
    Append(gradient, Ramp(7 * 5 * 4, 29));
    Bytes translucent = {3, 1};
    // The last byte of each pixel is its alpha, which climbs from 0 to 231 in steps of 21. The odd
    // second byte above selects threshold 10, so only the first pixel lies below it.
    for (int i = 0; i < 12; ++i) Append(translucent, {BYTE(i * 20), BYTE(255 - i * 9), BYTE(i * 3), BYTE(i * 21)});
    return {{"quantizer", "gradient-7x5.bin", gradient}, {"quantizer", "translucent-3x4.bin", translucent}};
}

// The library's target reads eight control bytes (width, height, stride
// padding, layout, threshold, threads, compression, side limit) and pixels.
std::vector<Seed> LibrarySeeds() {
    Bytes padded = {5, 4, 3, 1, 0, 2, 1, 79};  // RGBA rows 3 bytes apart, two threads, the default effort
    for (int y = 0; y < 4; ++y) {
        Append(padded, Ramp(5 * 4, BYTE(40 * y)));
        if (y < 3) Append(padded, {0xAA, 0xBB, 0xCC});
    }
    Bytes translucent = {8, 8, 0, 2, 5, 0, 11, 79};  // BGRA, threshold 10, all CPUs, level 9
    for (int i = 0; i < 64; ++i) Append(translucent, {BYTE(i * 4), BYTE(255 - i * 3), BYTE(i * 7), BYTE(i * 4 + 3)});
    Bytes refused = {4, 2, 0x80, 4, 0, 1, 15, 0};  // a short stride, no such layout, effort 13, no side at all
    Append(refused, Ramp(4 * 4 * 2));
    Bytes rgb = {6, 3, 1, 3, 0, 1, 2, 4};  // RGB rows a byte apart, level 0, wider than the side limit
    Append(rgb, Ramp(6 * 3 * 3 + 2, 53));
    return {{"library", "rgba-padded-5x4.bin", padded},
            {"library", "bgra-translucent-8x8.bin", translucent},
            {"library", "refused-values.bin", refused},
            {"library", "rgb-over-the-side-limit-6x3.bin", rgb}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    std::vector<Seed> seeds;
    for (auto make :
         {PngSeeds, JpegSeeds, GifSeeds, TiffSeeds, WebpSeeds, BmpSeeds, IcoSeeds, QuantizerSeeds, LibrarySeeds})
        for (Seed& seed : make()) seeds.push_back(std::move(seed));
    for (const Seed& seed : seeds) {
        const fs::path folder = fs::path(argv[1]) / seed.format;
        fs::create_directories(folder);
        const fs::path file = folder / (std::string("seed-") + seed.name);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
