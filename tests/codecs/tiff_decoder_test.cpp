// The TIFF decoder: layouts, alpha, 16-bit samples, profiles and orientation.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstring>
#include <string>

#include "fixtures.h"
#include "platform/gdiplus/argb_conversion.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/orientation_and_resolution.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

// Each test describes a TIFF in a TiffLayout, has WriteTiff turn it into bytes in memory, and
// passes those to Decode. The checks then look at two levels: Bgr, Bgra, Word and Index read the
// samples the bitmap holds, while ArgbRow sends a row through the shared conversion. The first
// level shows whether the decoder changed a stored value, the second what a front end gets. Rgb
// supplies the small 8-bit picture that the compression, profile, byte order, orientation and
// error tests start from.
TiffLayout Rgb(int compression) {
    TiffLayout layout;
    layout.width = 3;
    layout.height = 2;
    layout.compression = compression;
    // The first row is red, green, blue; the second is 1 2 3, then 100 150 200, then white. The
    // unequal triples in the second row show up a swapped channel.
    layout.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 100, 150, 200, 255, 255, 255};
    return layout;
}

// Row y of a decoded bitmap as ARGB values, through the one conversion
// every front end uses.
std::vector<ARGB> ArgbRow(const GpImage& image, UINT y) {
    std::vector<ARGB> row(image.width);
    ConvertRowToArgb(image, y, image.width, reinterpret_cast<BYTE*>(row.data()));
    return row;
}

TEST(Tiff, RgbBecomes24bppRgbWhateverTheCompression) {
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
        std::unique_ptr<GpImage> image;
        ASSERT_EQ(Decode(WriteTiff(Rgb(compression)), image), Ok) << compression;
        ASSERT_EQ(image->format, PixelFormat24bppRGB);
        ASSERT_EQ(image->width, 3u);
        ASSERT_EQ(image->height, 2u);
        // Bgr gives blue first, so the file's 255 0 0 reads as 0, 0, 255 and its 1 2 3 as 3, 2, 1.
        EXPECT_EQ(Bgr(*image, 0, 0), (std::array<BYTE, 3>{0, 0, 255}));
        EXPECT_EQ(Bgr(*image, 2, 0), (std::array<BYTE, 3>{255, 0, 0}));
        EXPECT_EQ(Bgr(*image, 0, 1), (std::array<BYTE, 3>{3, 2, 1}));
        EXPECT_EQ(Bgr(*image, 1, 1), (std::array<BYTE, 3>{200, 150, 100}));
    }
}

// The colour of a translucent pixel is what the file stores, not what
// premultiplying and dividing again leaves of it.
TEST(Tiff, StraightAlphaReachesTheBitmapAsStored) {
    TiffLayout layout;
    layout.width = 4;
    layout.samples = 4;
    layout.pixels = {1, 2, 3, 3, 134, 178, 136, 2, 200, 100, 50, 128, 90, 90, 90, 0};
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteTiff(layout), image), Ok);
    ASSERT_EQ(image->format, PixelFormat32bppARGB);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(3, 1, 2, 3));
    // At alpha 2 premultiplying would leave 1 of each colour (134 * 2 / 255 is 1.05, 178 * 2 / 255
    // is 1.4), and dividing again would give the same grey of about 128 for all three.
    EXPECT_EQ(Bgra(*image, 1, 0), Argb(2, 134, 178, 136));
    EXPECT_EQ(Bgra(*image, 2, 0), Argb(128, 200, 100, 50));
    // Colour under alpha 0 must survive too; premultiplying would turn the 90s into 0.
    EXPECT_EQ(Bgra(*image, 3, 0), Argb(0, 90, 90, 90));
}

TEST(Tiff, AssociatedAlphaStaysPremultiplied) {
    TiffLayout layout;
    layout.width = 2;
    layout.samples = 4;
    layout.extraSample = EXTRASAMPLE_ASSOCALPHA;
    // No colour exceeds its alpha, as premultiplied samples require.
    layout.pixels = {64, 32, 0, 128, 0, 0, 0, 0};
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteTiff(layout), image), Ok);
    ASSERT_EQ(image->format, PixelFormat32bppPARGB);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(128, 64, 32, 0));
    // Un-premultiplied once, by the conversion: 64 * 255 / 128 rounds to 128.
    EXPECT_EQ(ArgbRow(*image, 0)[0], Argb(128, 128, 64, 0));
}

// A grey sample of 40981 is 159.46 in 8 bits: the same 159 from TIFF as
// from PNG, because both keep 16 bits up to the one conversion.
TEST(Tiff, SixteenBitSamplesMatchTheEquivalentPng) {
    struct Case {
        const char* what;
        int samples, photometric, pngColorType;
        std::vector<std::uint16_t> words;
        PixelFormat format;
    };
    const Case cases[] = {
        {"grey", 1, PHOTOMETRIC_MINISBLACK, PNG_COLOR_TYPE_GRAY, {40981, 0, 65535}, PixelFormat16bppGrayScale},
        {"grey + alpha", 2, PHOTOMETRIC_MINISBLACK, PNG_COLOR_TYPE_GRAY_ALPHA, {40981, 32896, 1000, 257, 7, 65535},
         PixelFormat64bppARGB},
        {"rgb", 3, PHOTOMETRIC_RGB, PNG_COLOR_TYPE_RGB, {40981, 128, 65280, 1, 2, 3, 65535, 0, 32767},
         PixelFormat48bppRGB},
        {"rgba", 4, PHOTOMETRIC_RGB, PNG_COLOR_TYPE_RGB_ALPHA,
         {40981, 128, 65280, 771, 1, 2, 3, 65535, 30000, 20000, 10000, 0}, PixelFormat64bppARGB},
    };
    for (const Case& c : cases) {
        TiffLayout tiff;
        tiff.width = 3;
        tiff.samples = c.samples;
        tiff.photometric = c.photometric;
        tiff.bitsPerSample = 16;
        tiff.words = c.words;
        PngLayout png;
        png.width = 3;
        png.colorType = c.pngColorType;
        png.bitDepth = 16;
        // PNG stores 16-bit samples high byte first: 40981 is 0xA015 and goes in as 160, 21.
        for (std::uint16_t w : c.words) png.rows.insert(png.rows.end(), {BYTE(w >> 8), BYTE(w & 0xFF)});
        std::unique_ptr<GpImage> fromTiff, fromPng;
        ASSERT_EQ(Decode(WriteTiff(tiff), fromTiff), Ok) << c.what;
        ASSERT_EQ(Decode(WritePng(png), fromPng), Ok) << c.what;
        EXPECT_EQ(fromTiff->format, c.format) << c.what;
        // A grey pixel is a single word. The other formats store blue first, so red is word 2;
        // grey with alpha becomes a colour format, and its grey is looked for in the same place.
        EXPECT_EQ(Word(*fromTiff, 0, 0, c.samples == 1 ? 0 : 2), 40981) << c.what;  // red (or grey) kept whole
        EXPECT_EQ(ArgbRow(*fromTiff, 0), ArgbRow(*fromPng, 0)) << c.what;
    }
    std::unique_ptr<GpImage> grey;
    TiffLayout one;
    one.samples = 1;
    one.photometric = PHOTOMETRIC_MINISBLACK;
    one.bitsPerSample = 16;
    // This value tells scaling from cutting off the low byte: 40981 * 255 / 65535 gives 159, but
    // 40981 >> 8 would give 160.
    one.words = {40981};
    ASSERT_EQ(Decode(WriteTiff(one), grey), Ok);
    EXPECT_EQ(ArgbRow(*grey, 0)[0], Argb(255, 159, 159, 159));
}

// 20 x 18 RGBA with 16-pixel tiles: partial tiles on the right and bottom.
TEST(Tiff, StripsTilesAndPlanesDecodeAlike) {
    TiffLayout base;
    base.width = 20;
    base.height = 18;
    base.samples = 4;
    // The running number i goes up to 359 and wraps in a byte: pixel 300 stores 44, 132, 211, 52.
    // The four channels follow different rules, so an exchanged plane or a misplaced tile changes
    // the values.
    for (UINT i = 0; i < base.width * base.height; ++i)
        base.pixels.insert(base.pixels.end(), {BYTE(i), BYTE(3 * i), BYTE(255 - i), BYTE(7 * i)});
    struct Case {
        const char* what;
        bool planar;
        UINT tileSide, rowsPerStrip;
        int compression;
    };
    // A tileSide of 0 means strips. Strips of 5 rows leave a last one of 3 in the 18 rows, strips
    // of 4 a last one of 2.
    const Case cases[] = {
        {"contiguous strips of 5 rows", false, 0, 5, COMPRESSION_NONE},
        {"planar strips of 4 rows, LZW", true, 0, 4, COMPRESSION_LZW},
        {"contiguous tiles, deflate", false, 16, 0, COMPRESSION_ADOBE_DEFLATE},
        {"planar tiles", true, 16, 0, COMPRESSION_NONE},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so no setting of the case before it carries over.
        TiffLayout layout = base;
        layout.planar = c.planar;
        layout.tileSide = c.tileSide;
        layout.rowsPerStrip = c.rowsPerStrip;
        layout.compression = c.compression;
        std::unique_ptr<GpImage> image;
        ASSERT_EQ(Decode(WriteTiff(layout), image), Ok) << c.what;
        ASSERT_EQ(image->format, PixelFormat32bppARGB) << c.what;
        for (UINT y = 0; y < base.height; ++y)
            for (UINT x = 0; x < base.width; ++x) {
                // The same i is rebuilt from the position: at x 3, y 2 it is 43, so red is 43,
                // green 129, blue 212 and alpha 301 - 256 = 45.
                UINT i = y * base.width + x;
                ASSERT_EQ(Bgra(*image, x, y), Argb(BYTE(7 * i), BYTE(i), BYTE(3 * i), BYTE(255 - i)))
                    << c.what << " at " << x << ", " << y;
            }
    }
}

TEST(Tiff, PaletteAndGreyStayIndexed) {
    TiffLayout palette;
    palette.width = 2;
    palette.samples = 1;
    palette.photometric = PHOTOMETRIC_PALETTE;
    // A TIFF colour map holds 256 reds, then 256 greens, then 256 blues, each of 16 bits. Entry
    // 2's blue is therefore at 512 + 2, and 0x8080 is 128 * 257, which comes out as 128 in 8 bits.
    palette.colormap.assign(768, 0);
    palette.colormap[1] = 65535;          // entry 1: red
    palette.colormap[512 + 2] = 0x8080;   // entry 2: blue 128
    palette.pixels = {1, 2};
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteTiff(palette), image), Ok);
    ASSERT_EQ(image->format, PixelFormat8bppIndexed);
    EXPECT_EQ(Index(*image, 0, 0), 1u);
    EXPECT_EQ(image->palette[1], Argb(255, 255, 0, 0));
    EXPECT_EQ(image->palette[2], Argb(255, 0, 0, 128));

    TiffLayout grey;
    grey.width = 2;
    grey.samples = 1;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    grey.pixels = {7, 200};
    ASSERT_EQ(Decode(WriteTiff(grey), image), Ok);
    ASSERT_EQ(image->format, PixelFormat8bppIndexed);
    EXPECT_EQ(Index(*image, 1, 0), 200u);
    // Grey files carry no colour map; the decoder has to supply a palette in which entry n is the
    // opaque grey n.
    EXPECT_EQ(image->palette[200], Argb(255, 200, 200, 200));
}

// White-is-zero grey is not read directly: libtiff's RGBA reader gives it.
TEST(Tiff, OtherLayoutsGoThroughTheRgbaReader) {
    TiffLayout layout;
    layout.width = 2;
    layout.samples = 1;
    layout.photometric = PHOTOMETRIC_MINISWHITE;
    layout.pixels = {0, 255};
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteTiff(layout), image), Ok);
    // The 32-bit format, for a file without alpha, is the mark of the RGBA reader: grey that is
    // read directly stays indexed. The reader also turns the scale round, so sample 0 comes out
    // white.
    ASSERT_EQ(image->format, PixelFormat32bppARGB);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(255, 255, 255, 255));
    EXPECT_EQ(Bgra(*image, 1, 0), Argb(255, 0, 0, 0));
}

TEST(Tiff, IccProfileIsKept) {
    TiffLayout layout = Rgb(COMPRESSION_NONE);
    layout.icc = SrgbProfile();
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteTiff(layout), image), Ok);
    EXPECT_EQ(image->iccProfile, layout.icc);
}

TEST(Tiff, BigEndianFileDecodesAlike) {
    TiffLayout layout = Rgb(COMPRESSION_NONE);
    layout.bigEndian = true;
    Bytes file = WriteTiff(layout);
    // A big-endian TIFF begins with MM. Without this check a fixture that wrote little-endian
    // would let the test pass for nothing.
    ASSERT_EQ(file[0], 'M');
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(file, image), Ok);
    EXPECT_EQ(Bgr(*image, 1, 1), (std::array<BYTE, 3>{200, 150, 100}));
    layout.bitsPerSample = 16;
    // The tenth word is the red of the first pixel in row 1. Read in the wrong byte order, 40981
    // (0xA015) would be 5536 (0x15A0).
    layout.words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 40981, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_EQ(Decode(WriteTiff(layout), image), Ok);
    EXPECT_EQ(Word(*image, 0, 1, 2), 40981);
}

}  // namespace

namespace {

// The file with the value of its little-endian Orientation entry replaced.
Bytes WithOrientationValue(Bytes file, std::uint16_t value) {
    auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8); };
    // Bytes 4 to 7 of the header hold the offset of the first directory, low byte first.
    const std::size_t directory = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::size_t>(file[7]) << 24;
    // A directory is a two-byte count followed by entries of 12 bytes. At offset 8 with 3 entries,
    // they start at 10, 22 and 34, and the loop ends at 46.
    for (std::size_t entry = directory + 2; entry < directory + 2 + 12u * word(directory); entry += 12)
        if (word(entry) == TIFFTAG_ORIENTATION) {
            // The value field starts 8 bytes into the entry, after tag, type and count. A single
            // 16-bit value sits in its first two bytes.
            file[entry + 8] = static_cast<BYTE>(value);
            file[entry + 9] = static_cast<BYTE>(value >> 8);
            return file;
        }
    // This marks the test as failed but does not stop it; the caller gets the file unchanged.
    ADD_FAILURE() << "no Orientation entry";
    return file;
}

// libtiff refuses to take an Orientation outside 1 to 8 and reports it;
// the tag is then dropped, as a bad EXIF orientation is in the other
// formats, and the pixels are the file's.
TEST(Tiff, AnOrientationOutsideOneToEightIsDroppedAndThePixelsDecode) {
    TiffLayout layout = Rgb(COMPRESSION_NONE);
    // The tag has to be written for WithOrientationValue to find an entry, and its value must
    // differ from 1, so that a 1 found later shows the tag was dropped.
    layout.orientation = ORIENTATION_BOTRIGHT;
    const Bytes file = WriteTiff(layout);
    std::unique_ptr<GpImage> oriented;
    ASSERT_EQ(Decode(file, oriented), Ok);
    EXPECT_EQ(FindOrientation(*oriented), ORIENTATION_BOTRIGHT);
    // 0 and 9 lie just outside the valid range, and 65535 is the largest value the field can hold.
    for (std::uint16_t bad : {0, 9, 65535}) {
        std::unique_ptr<GpImage> image;
        ASSERT_EQ(Decode(WithOrientationValue(file, bad), image), Ok) << bad << ": " << FailureReason();
        EXPECT_EQ(FindOrientation(*image), 1) << bad;
        ASSERT_EQ(image->format, PixelFormat24bppRGB);
        // Decoding records the orientation without turning the pixels, so both files give the same
        // rows. A bitmap turned by 180 degrees would begin with the white pixel instead of the red
        // one.
        for (UINT y = 0; y < 2; ++y) EXPECT_EQ(ArgbRow(*image, y), ArgbRow(*oriented, y)) << bad;
    }
}

// A reason of libtiff's names the format once, in front, and nothing that
// reads like a shortage.
TEST(Tiff, ReasonsNameTheFormatOnce) {
    Bytes file = WriteTiff(Rgb(COMPRESSION_NONE));
    // The top byte of the offset stays 0 in so small a file, so the offset becomes 0x00FFFFFF,
    // about 16 million.
    file[4] = file[5] = file[6] = 0xFF;  // the first directory far past the end
    std::unique_ptr<GpImage> image;
    EXPECT_NE(Decode(file, image), Ok);
    EXPECT_EQ(FailureReason(), "TIFF: Can not read TIFF directory count");
}

}  // namespace
