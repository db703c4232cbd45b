// Encoded images made in code for the decoder tests, through each format's
// reference writer (BMP and ICO by hand), plus pixel readers for the
// decoded bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdiplus/image.h"

namespace fixtures {

using Gdiplus::ARGB;
using Gdiplus::BYTE;
using Gdiplus::UINT;
using Bytes = std::vector<BYTE>;

// The whole of a file; empty when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

// --- PNG (libpng) ---
struct PngLayout {
    UINT width = 1;
    UINT height = 1;
    int colorType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes rows;  // height rows of packed samples in PNG order (16-bit big-endian), no filter byte
    std::vector<std::array<BYTE, 3>> palette;  // RGB
    Bytes trnsAlpha;                            // palette images
    std::optional<std::array<std::uint16_t, 3>> trnsColor;  // grey uses [0]; RGB uses all
    Bytes icc;
    int filters = 0;  // PNG_FILTER_* the writer may choose from; 0 for libpng's choice
    std::size_t idatBytes = 0;  // the most data an IDAT chunk holds (at least 6); 0 for libpng's 8 KiB
};
Bytes WritePng(const PngLayout& layout);
// Rows of bytes per PNG row for a colour type and depth.
std::size_t PngRowBytes(UINT width, int colorType, int bitDepth);

// --- JPEG (libjpeg) ---
struct JpegLayout {
    UINT width = 1;
    UINT height = 1;
    int components = 3;    // 1 grey, 3 RGB, 4 CMYK (written as given, with an Adobe marker)
    Bytes pixels;          // width * height * components samples
    bool progressive = false;
    Bytes icc;
    Bytes app1;            // an APP1 segment's payload (e.g. "Exif\0\0" and a block), written when not empty
    int densityUnit = 0;   // JFIF: 0 aspect ratio only, 1 inches, 2 centimetres
    std::uint16_t xDensity = 1, yDensity = 1;
};
Bytes WriteJpeg(const JpegLayout& layout);

// --- GIF (giflib) ---
struct GifLayout {
    int screenWidth = 1, screenHeight = 1, background = 0;
    int left = 0, top = 0, width = 1, height = 1;
    bool interlaced = false;
    bool localPalette = false;  // the palette goes with the frame instead of the screen
    std::vector<std::array<BYTE, 3>> palette;  // a power of two entries
    int transparent = -1;
    Bytes pixels;  // width * height indexes of the frame
};
Bytes WriteGif(const GifLayout& layout);

// --- TIFF (libtiff) ---
struct TiffLayout {
    UINT width = 1, height = 1;
    int samples = 3;  // with one more than the photometric's colours, the last is alpha
    int photometric = 2;  // PHOTOMETRIC_RGB; 1 grey, 3 palette
    int bitsPerSample = 8;
    int extraSample = 2;  // EXTRASAMPLE_UNASSALPHA; 1 associated
    bool planar = false;  // samples in separate planes
    UINT tileSide = 0;    // tiles of this side (a multiple of 16), strips when 0
    UINT rowsPerStrip = 0;  // 0: one strip
    Bytes pixels;     // width * height * samples, 8-bit samples
    std::vector<std::uint16_t> words;  // the same for 16-bit samples
    std::vector<std::uint16_t> colormap;  // palette: 3 * 256 entries, red then green then blue
    Bytes icc;
    int compression = 1;  // COMPRESSION_*
    bool bigEndian = false;
    std::uint16_t orientation = 0;  // written when not 0
    float xResolution = 0, yResolution = 0;  // written when not 0
    std::uint16_t resolutionUnit = 0;        // written when not 0 (1 none, 2 inches, 3 centimetres)
};
Bytes WriteTiff(const TiffLayout& layout);

// --- WebP (libwebp, lossless) ---
Bytes WriteWebpLossless(UINT width, UINT height, const Bytes& rgba);
// The same through libwebp's advanced settings.
struct LosslessSettings {
    int method = 4;        // 0 fast .. 6 thorough
    float quality = 75;    // effort, 0 .. 100
    bool exact = false;    // keep the colour under alpha 0
};
Bytes WriteWebpLossless(UINT width, UINT height, const Bytes& rgba, const LosslessSettings& settings);
// --- WebP (libwebp, lossy) --- rgb: three bytes a pixel.
Bytes WriteWebpLossy(UINT width, UINT height, const Bytes& rgb, float quality);
// Red and green ramps over a flat blue, at quality 20: well under a bit a pixel.
Bytes WriteWebpLossyRamp(UINT width, UINT height);
// The file with bytes of its last 64 flipped.
Bytes DamagedAtTheEnd(Bytes file);

// A file of one VP8L chunk around a lossless bitstream.
Bytes WebpAroundBitstream(const Bytes& bitstream);

// Lossless bitstreams written bit by bit, for the streams libwebp's
// encoder never writes.
class Vp8lWriter {
public:
    // count bits of value, lowest first, as the format packs them.
    Vp8lWriter& Bits(UINT value, int count);
    // A prefix-code word: its first bit is the code's highest.
    Vp8lWriter& Word(UINT word, int length);
    // Signature, size, no alpha, version 0.
    Vp8lWriter& Header(UINT width, UINT height);
    // Simple prefix codes: one symbol, read in no bits, or two of one bit
    // each (0 for the smaller).
    Vp8lWriter& Code(UINT symbol);
    Vp8lWriter& Code(UINT first, UINT second);
    // A normal prefix code of these lengths (one per symbol of the
    // alphabet), each length coded in four bits.
    Vp8lWriter& Code(const std::vector<int>& lengths);
    // A normal code from its parts: the code-length code's lengths (by
    // symbol 0..18), the codes read with it (a length, or 16..18 with its
    // repeat bits) and, when maxSymbolBits >= 0, max_symbol in
    // 2 + 2 * maxSymbolBits bits.
    struct Token {
        UINT symbol;
        UINT extra = 0;
    };
    Vp8lWriter& Code(const std::array<int, 19>& lengthCodeLengths, const std::vector<Token>& tokens,
                     int maxSymbolBits = -1, UINT maxSymbol = 0);
    const Bytes& Finish();

private:
    Bytes bytes_;
    int used_ = 8;  // bits used of the last byte
};
// The same image in the extended container with an ICCP chunk.
Bytes WithWebpIcc(const Bytes& simpleWebp, UINT width, UINT height, const Bytes& icc);
// The same with an EXIF chunk after the image data.
Bytes WithWebpExif(const Bytes& simpleWebp, UINT width, UINT height, const Bytes& exif);

// --- little-endian building blocks for BMP and ICO ---
void Put16(Bytes& out, UINT value);
void Put32(Bytes& out, UINT value);
void Append(Bytes& out, const Bytes& more);

struct DibLayout {
    int width = 1, height = 1;  // height as stored: negative for top-down
    UINT bitCount = 24;
    UINT compression = 0;
    UINT headerSize = 40;              // 12, 40, 108 or 124
    std::vector<ARGB> palette;         // written as B, G, R, 0
    std::vector<UINT> masks;           // after a 40-byte header, or inside a larger one (R, G, B, A)
    Bytes pixels;                      // as stored
    UINT colorsUsed = 0;
};
// The header, masks and palette of a device-independent bitmap.
Bytes DibTables(const DibLayout& layout);
// A BMP file: file header, tables, pixels.
Bytes WriteBmp(const DibLayout& layout);

struct IcoEntry {
    BYTE width = 0, height = 0;  // 0 means 256
    UINT bitCount = 32;
    Bytes data;  // a PNG file or a DIB
};
Bytes WriteIco(const std::vector<IcoEntry>& entries);

// A small valid ICC profile (sRGB, from lcms2).
Bytes SrgbProfile();

// --- reading decoded bitmaps ---
ARGB Bgra(const Gdiplus::GpImage& image, UINT x, UINT y);               // 32-bit formats
std::array<BYTE, 3> Bgr(const Gdiplus::GpImage& image, UINT x, UINT y);  // 24bppRGB
std::uint16_t Word(const Gdiplus::GpImage& image, UINT x, UINT y, UINT channel);  // 48/64 bpp, 16-bit formats
UINT Index(const Gdiplus::GpImage& image, UINT x, UINT y);               // 1/4/8bppIndexed

constexpr ARGB Argb(BYTE a, BYTE r, BYTE g, BYTE b) {
    return (ARGB{a} << 24) | (ARGB{r} << 16) | (ARGB{g} << 8) | b;
}

// Decodes through the registry.
Gdiplus::Status Decode(const Bytes& file, std::unique_ptr<Gdiplus::GpImage>& image);

}  // namespace fixtures
