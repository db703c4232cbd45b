// PigmoCmd passes on how the source's pixels are to be shown: the EXIF
// orientation as an eXIf chunk of that tag alone, the resolution as pHYs in
// pixels per metre, and a PNG's text chunks byte for byte. Palette and
// indices are those of the same pixels without any of it.
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "description_sources.h"
#include "png_files.h"
#include "tests/codecs/fixtures.h"
#include "tests/support/exif_blocks.h"
#include "tests/support/png_chunks.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

// Encodes one small picture as PNG, JPEG, TIFF, WebP and BMP, with and without orientation,
// resolution or text, and inspects the chunks of the PNG that PigmoCmd writes. ConvertBoth is the
// common path: it converts the described and the plain source, compares palette and indices, runs
// pngcheck and returns the described output's chunks. The tests then compare those chunks with
// values set out by hand. One test instead lets exiftool and Pillow read the output file.
constexpr fixtures::UINT kWidth = kDescribedWidth, kHeight = kDescribedHeight;
// 0x0112 is 274 in decimal, the number under which Pillow lists the orientation further down.
constexpr std::uint16_t kOrientation = 0x0112, kXResolution = 0x011A, kYResolution = 0x011B,
                        kResolutionUnit = 0x0128, kMake = 0x010F, kGpsPointer = 0x8825;

Bytes Png(const std::vector<RawChunk>& afterHeader = {}) {
    fixtures::PngLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    layout.rows = DescribedPixels(4);
    return WithChunksAfterHeader(fixtures::WritePng(layout), afterHeader);
}

fixtures::JpegLayout JpegLayout() {
    fixtures::JpegLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.pixels = DescribedPixels(3);
    return layout;
}

Bytes JpegWithExif(const Bytes& block) {
    fixtures::JpegLayout layout = JpegLayout();
    // An EXIF APP1 segment starts with "Exif" and two zero bytes; the TIFF-style block follows
    // them.
    layout.app1 = {'E', 'x', 'i', 'f', 0, 0};
    layout.app1.insert(layout.app1.end(), block.begin(), block.end());
    return fixtures::WriteJpeg(layout);
}

fixtures::TiffLayout TiffLayout() {
    fixtures::TiffLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.samples = 4;
    layout.pixels = DescribedPixels(4);
    return layout;
}

Bytes Webp(const Bytes& exif = {}) {
    Bytes plain = fixtures::WriteWebpLossless(kWidth, kHeight, DescribedPixels(4));
    return exif.empty() ? plain : fixtures::WithWebpExif(plain, kWidth, kHeight, exif);
}

// A 24-bit BMP whose header gives these pixels per metre.
Bytes Bmp(std::int32_t x, std::int32_t y) {
    fixtures::DibLayout layout;
    layout.width = static_cast<int>(kWidth);
    layout.height = static_cast<int>(kHeight);
    const Bytes rgb = DescribedPixels(3);
    // BMP rows are stored bottom row first. Testing before the decrement lets the unsigned counter
    // visit 3, 2, 1, 0 and stop.
    for (fixtures::UINT row = kHeight; row-- > 0;) {
        for (fixtures::UINT col = 0; col < kWidth; ++col)
            for (int c = 2; c >= 0; --c) layout.pixels.push_back(rgb[(row * kWidth + col) * 3 + c]);
        // Rows are padded to a multiple of four: 18 bytes become 20, and after the second row 38
        // become 40. Rounding the total works because the rows before it are already aligned.
        layout.pixels.resize((layout.pixels.size() + 3) / 4 * 4, 0);
    }
    Bytes file = fixtures::WriteBmp(layout);
    // Offsets 38 and 42 are the header's horizontal and vertical pixels per metre, little-endian.
    // Going through an unsigned type gives a negative value its two's complement bytes: -3780
    // becomes 3C F1 FF FF.
    for (int i = 0; i < 4; ++i) {
        file[38 + i] = static_cast<fixtures::BYTE>(static_cast<std::uint32_t>(x) >> (8 * i));
        file[42 + i] = static_cast<fixtures::BYTE>(static_cast<std::uint32_t>(y) >> (8 * i));
    }
    return file;
}

Bytes Big(std::vector<std::uint32_t> values) {
    Bytes bytes;
    for (std::uint32_t v : values) AppendBigEndian32(bytes, v);
    return bytes;
}

// pHYs is nine bytes: two big-endian numbers and a unit, where 1 means per metre and 0 gives an
// aspect ratio alone.
RawChunk Phys(std::uint32_t x, std::uint32_t y, std::uint8_t unit) {
    RawChunk chunk{"pHYs", Big({x, y})};
    chunk.data.push_back(unit);
    return chunk;
}

// What a camera writes: the orientation among tags that must stay behind.
Bytes CameraExif(bool bigEndian, std::uint16_t orientation) {
    ExifBlockBuilder exif(bigEndian);
    // The entries are added in ascending tag order, 0x010F, 0x0112, 0x8825, as a TIFF directory
    // requires. With orientation 0 the maker and GPS entries remain, so that case also shows that
    // they cause no eXIf chunk by themselves.
    std::vector<ExifEntry> entries = {exif.Ascii(kMake, "Camera maker")};
    if (orientation != 0) entries.push_back(exif.Short(kOrientation, orientation));
    entries.push_back({kGpsPointer, 4, 1, exif.U32(0)});
    return exif.Block(entries);
}

class PictureDescription : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no conversion runs with an
        // empty folder path.
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
    }
    std::string Convert(const Bytes& source) { return ConvertWithPigmoCmd(dir_, source, "out"); }

    // Converts both; the described one's chunks, after checking that its
    // palette and indices are the plain one's and pngcheck accepts it.
    std::vector<RawChunk> ConvertBoth(const Bytes& described, const Bytes& plain) {
        // The two conversions need different names, since both outputs must exist when they are
        // compared.
        const std::string plainOut = ConvertWithPigmoCmd(dir_, plain, "plain");
        const std::string out = Convert(described);
        ExpectSamePaletteAndIndices(out, plainOut);
        // pngcheck has to be installed. Its nonzero exit status marks a file it rejects, and the
        // expectation lets the caller's own checks still run.
        EXPECT_EQ(std::system(("pngcheck -q " + out + " > /dev/null").c_str()), 0);
        return PngFileChunks(out);
    }

    // Must stay declared before `dir_`, which is bound to this object's path. gtest builds a new
    // fixture for each test, so tests do not share files.
    ScratchFolder scratch_{"pigmo-description"};
    const fs::path& dir_ = scratch_.Path();
};

// ---------------------------------------------------------------- orientation

struct OrientedSource {
    const char* name;
    Bytes (*make)(std::uint16_t orientation);  // 0: no orientation at all
};

// Lambdas without captures convert to the plain function pointer in `make`, so a source is encoded
// when the test calls it. Both byte orders of an EXIF block occur here.
const OrientedSource kOrientedSources[] = {
    {"JPEG APP1, little-endian", [](std::uint16_t o) { return JpegWithExif(CameraExif(false, o)); }},
    {"TIFF tag 274",
     [](std::uint16_t o) {
         fixtures::TiffLayout layout = TiffLayout();
         layout.orientation = o;
         return fixtures::WriteTiff(layout);
     }},
    // Read through libtiff's RGBA interface, which must not flip the rows either.
    {"TIFF tag 274, white-is-zero grey",
     [](std::uint16_t o) {
         fixtures::TiffLayout layout = TiffLayout();
         layout.samples = 1;
         layout.photometric = 0;
         layout.pixels = DescribedPixels(1);
         layout.orientation = o;
         return fixtures::WriteTiff(layout);
     }},
    {"WebP EXIF, big-endian", [](std::uint16_t o) { return Webp(CameraExif(true, o)); }},
    {"PNG eXIf", [](std::uint16_t o) { return Png({{"eXIf", CameraExif(true, o)}}); }},
};

// The output's orientation: 0 without eXIf; -1 when the block holds
// anything but the orientation alone.
int OutputOrientation(const std::vector<RawChunk>& chunks) {
    const RawChunk* exif = FindChunk(chunks, "eXIf");
    if (!exif) return 0;
    // Starts nonzero, so that the check for 0 below passes only if the reader stored the end of
    // the directory chain.
    std::uint32_t next = 1;
    const std::vector<ReadEntry> entries = ReadExifEntries(exif->data, &next);
    // Exactly one entry, no further directory, and a single value of type 3, SHORT. Another tag
    // copied along with the orientation gives -1, which matches no expected value.
    if (entries.size() != 1 || next != 0 || entries[0].tag != kOrientation || entries[0].type != 3 ||
        entries[0].count != 1)
        return -1;
    return entries[0].shortValue;
}

TEST_F(PictureDescription, EachOrientationReachesEXifAloneAndOneOrNoneWritesNone) {
    for (const OrientedSource& source : kOrientedSources) {
        const Bytes plain = source.make(0);
        // 0 stands for a source made without orientation and 1 is the normal upright position.
        // Neither needs a chunk, while 2 to 8 must arrive unchanged.
        for (std::uint16_t o = 0; o <= 8; ++o) {
            SCOPED_TRACE(std::string(source.name) + ", orientation " + std::to_string(o));
            const std::vector<RawChunk> chunks = ConvertBoth(source.make(o), plain);
            EXPECT_EQ(OutputOrientation(chunks), o <= 1 ? 0 : o);
            // The whole chunk list is compared, so an extra chunk or a changed order fails too.
            // tRNS is expected even for the JPEG source, which has no alpha.
            EXPECT_EQ(ChunkTypes(chunks), o <= 1 ? "IHDR PLTE tRNS IDAT IEND" : "IHDR eXIf PLTE tRNS IDAT IEND");
        }
    }
}

TEST_F(PictureDescription, ADamagedExifBlockWritesNoneAndTheImageStillConverts) {
    ExifBlockBuilder exif(false);
    const Bytes whole = exif.Block({exif.Short(kOrientation, 6)});
    Bytes countTooLarge = whole;
    // Byte 8 follows the 8-byte header and is the low byte of the little-endian entry count.
    countTooLarge[8] = 9;  // nine entries in a block with room for one
    Bytes badMark = whole;
    // The first two bytes name the byte order; "XX" is neither "II" nor "MM".
    badMark[0] = badMark[1] = 'X';
    // One above the highest defined orientation, 8.
    const Bytes orientationNine = exif.Block({exif.Short(kOrientation, 9)});
    // The value 6 is valid, but type 4 is LONG and the tag must be a SHORT.
    const Bytes orientationAsLong = exif.Block({{kOrientation, 4, 1, exif.U32(6)}});
    // 20 bytes hold the header (8), the count (2) and 10 of the entry's 12 bytes. The value 6 is
    // still there, but its entry is incomplete and must not be used.
    Bytes cut(whole.begin(), whole.begin() + 20);
    // The orientation is sound, but the resolution's rational points to offset 4000, outside the
    // block. One such entry is enough for the orientation to be dropped.
    const Bytes resolutionOutside = exif.Block({exif.Short(kOrientation, 6), {kXResolution, 5, 1, exif.U32(4000)}});
    // Each block goes through the JPEG, PNG and WebP paths, and each is compared with a plain
    // source of the same format.
    for (const Bytes& block : {countTooLarge, badMark, orientationNine, orientationAsLong, cut, resolutionOutside}) {
        EXPECT_EQ(OutputOrientation(ConvertBoth(JpegWithExif(block), fixtures::WriteJpeg(JpegLayout()))), 0);
        EXPECT_EQ(OutputOrientation(ConvertBoth(Png({{"eXIf", block}}), Png())), 0);
        EXPECT_EQ(OutputOrientation(ConvertBoth(Webp(block), Webp())), 0);
    }
}

// What the "Done when" of a phone photo asks: two independent readers see
// the orientation and nothing else.
TEST_F(PictureDescription, ExiftoolAndPillowReadOrientationSixAndNoOtherTag) {
    const std::string out = Convert(JpegWithExif(CameraExif(false, 6)));
    const std::string copy = (dir_ / "photo.png").string();
    fs::copy_file(out, copy);
    const std::string listing = (dir_ / "listing").string();
    // -n prints the number instead of a description. The full output is compared below, so one
    // more EXIF tag would add a line and fail.
    ASSERT_EQ(std::system(("exiftool -EXIF:All -n -s -s " + copy + " > " + listing).c_str()), 0);
    std::ifstream exiftool(listing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(exiftool), std::istreambuf_iterator<char>()),
              "Orientation: 6\n");
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                           "print(dict(Image.open(sys.argv[1]).getexif()))\" " +
                           copy + " > " + listing)
                              .c_str()),
              0);
    // The second command has rewritten the listing, so it is opened anew.
    std::ifstream pillow(listing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(pillow), std::istreambuf_iterator<char>()), "{274: 6}\n");
}

// ---------------------------------------------------------------- resolution

struct ResolvedSource {
    const char* name;
    Bytes described;
    // The same pixels in the same format. JPEG is lossy, so a plain PNG could give another palette
    // than a described JPEG.
    Bytes plain;
    // Empty when the output must have no pHYs chunk at all.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> perMetre;  // worked out by hand
};

Bytes JpegWithDensity(int unit, std::uint16_t x, std::uint16_t y, const Bytes& exifBlock = {}) {
    fixtures::JpegLayout layout = JpegLayout();
    // JFIF units: 0 is an aspect ratio, 1 dots per inch, 2 dots per centimetre. An EXIF block can
    // be added to test which of the two resolutions is used.
    layout.densityUnit = unit;
    layout.xDensity = x;
    layout.yDensity = y;
    if (!exifBlock.empty()) {
        layout.app1 = {'E', 'x', 'i', 'f', 0, 0};
        layout.app1.insert(layout.app1.end(), exifBlock.begin(), exifBlock.end());
    }
    return fixtures::WriteJpeg(layout);
}

Bytes ResolutionExif(std::uint32_t x, std::uint32_t xDenominator, std::uint32_t y, std::uint16_t unit) {
    ExifBlockBuilder exif(true);
    std::vector<ExifEntry> entries = {exif.Rational(kXResolution, x, xDenominator), exif.Rational(kYResolution, y, 1)};
    // Unit 0 leaves the tag out, to test the default of inches. Otherwise 1 means no unit, 2
    // inches and 3 centimetres.
    if (unit != 0) entries.push_back(exif.Short(kResolutionUnit, unit));
    return exif.Block(entries);
}

Bytes TiffWithResolution(float x, float y, std::uint16_t unit) {
    fixtures::TiffLayout layout = TiffLayout();
    layout.xResolution = x;
    layout.yResolution = y;
    layout.resolutionUnit = unit;
    return fixtures::WriteTiff(layout);
}

std::vector<ResolvedSource> ResolvedSources() {
    // Expected values are rounded to the nearest integer: 191/2 dpi is 95.5 / 0.0254 = 3759.84, so
    // 3760. Per centimetre is multiplied by 100, as 150.5 gives 15050, and BMP values are per
    // metre already.
    const Bytes jpeg = fixtures::WriteJpeg(JpegLayout()), tiff = fixtures::WriteTiff(TiffLayout());
    using P = std::pair<std::uint32_t, std::uint32_t>;
    // An inch is 0.0254 m: 300 dpi is 11811.02 per metre, 150 dpi 5905.51,
    // 96 dpi 3779.53, 72 dpi 2834.65.
    return {
        {"PNG pHYs in metres", Png({Phys(11811, 5906, 1)}), Png(), P{11811, 5906}},
        {"PNG pHYs aspect ratio only", Png({Phys(2, 1, 0)}), Png(), std::nullopt},
        {"JPEG JFIF 300 x 150 dpi", JpegWithDensity(1, 300, 150), jpeg, P{11811, 5906}},
        {"JPEG JFIF 118 per cm", JpegWithDensity(2, 118, 118), jpeg, P{11800, 11800}},
        {"JPEG JFIF aspect ratio only", JpegWithDensity(0, 1, 1), jpeg, std::nullopt},
        {"JPEG EXIF 72 dpi under JFIF's aspect ratio", JpegWithDensity(0, 1, 1, ResolutionExif(72, 1, 72, 2)), jpeg,
         P{2835, 2835}},
        {"JPEG EXIF 191/2 dpi, unit left to its default of inches",
         JpegWithDensity(0, 1, 1, ResolutionExif(191, 2, 96, 0)), jpeg, P{3760, 3780}},
        {"JPEG JFIF 300 dpi before EXIF 72 dpi", JpegWithDensity(1, 300, 300, ResolutionExif(72, 1, 72, 2)), jpeg,
         P{11811, 11811}},
        {"JPEG EXIF with no unit", JpegWithDensity(0, 1, 1, ResolutionExif(72, 1, 72, 1)), jpeg, std::nullopt},
        {"WebP EXIF 40 per cm", Webp(ResolutionExif(40, 1, 20, 3)), Webp(), P{4000, 2000}},
        {"TIFF 300 dpi", TiffWithResolution(300, 300, 2), tiff, P{11811, 11811}},
        {"TIFF 150.5 x 75 per cm", TiffWithResolution(150.5f, 75, 3), tiff, P{15050, 7500}},
        {"TIFF 96 with no unit tag (inches)", TiffWithResolution(96, 96, 0), tiff, P{3780, 3780}},
        {"TIFF with unit none", TiffWithResolution(96, 96, 1), tiff, std::nullopt},
        {"BMP 3780 x 2835 per metre", Bmp(3780, 2835), Bmp(0, 0), P{3780, 2835}},
        {"BMP with no resolution", Bmp(0, 0), Bmp(0, 0), std::nullopt},
        {"BMP with a negative resolution", Bmp(-3780, 3780), Bmp(0, 0), std::nullopt},
    };
}

TEST_F(PictureDescription, ResolutionReachesPhysInPixelsPerMetre) {
    for (const ResolvedSource& source : ResolvedSources()) {
        SCOPED_TRACE(source.name);
        const std::vector<RawChunk> chunks = ConvertBoth(source.described, source.plain);
        const RawChunk* phys = FindChunk(chunks, "pHYs");
        // An aspect ratio, a missing unit, or a zero or negative resolution must leave the chunk
        // out, not write it with unit 0.
        if (!source.perMetre) {
            EXPECT_EQ(phys, nullptr);
            continue;
        }
        ASSERT_NE(phys, nullptr);
        Bytes expected = Big({source.perMetre->first, source.perMetre->second});
        expected.push_back(1);
        EXPECT_EQ(phys->data, expected);
        // A resolution read from EXIF ends up in pHYs alone: this list has no eXIf chunk.
        EXPECT_EQ(ChunkTypes(chunks), "IHDR pHYs PLTE tRNS IDAT IEND");
    }
}

// ---------------------------------------------------------------- text

Bytes Deflated(const std::string& text) {
    // `size` goes in as the room available and comes back as the compressed length, to which the
    // buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    Bytes out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The PNG with `extra` put right before IEND, after the image data.
Bytes WithChunksBeforeEnd(const Bytes& png, const std::vector<RawChunk>& extra) {
    // IEND has no data, so it is 12 bytes: length, type and CRC of 4 each. `png` must end with it.
    const Bytes end(png.end() - 12, png.end());
    Bytes out(png.begin(), png.end() - 12);
    // The first 33 bytes are the signature (8) and the IHDR chunk (4 + 4 + 13 + 4). Adding the
    // chunks to this prefix encodes their lengths and CRCs; the prefix is then skipped when
    // copying.
    const Bytes withExtra = WithChunksAfterHeader(Bytes(png.begin(), png.begin() + 33), extra);
    out.insert(out.end(), withExtra.begin() + 33, withExtra.end());
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

TEST_F(PictureDescription, TextChunksOfEveryKindArriveByteForByte) {
    // zTXt data is the keyword, a zero, the compression method and a zlib stream.
    Bytes compressed = Text("Author");
    compressed.push_back(0);
    compressed.push_back(0);  // zlib
    const Bytes stream = Deflated("A. N. Author");
    compressed.insert(compressed.end(), stream.begin(), stream.end());
    // The explicit length keeps the zero inside the literal; without it the string would end after
    // "Title".
    const std::vector<RawChunk> before = {{"tEXt", Text(std::string("Title\0A title", 13))}, {"zTXt", compressed}};
    // This chunk follows the image data in the source but is expected before PLTE in the output,
    // so the source must be read to its end before the output's text is written.
    const std::vector<RawChunk> after = {
        {"iTXt", Text(std::string("Copyright\0\0\0fr\0Droits\0\xC2\xA9 l'auteur", 32))}};
    const std::vector<RawChunk> chunks = ConvertBoth(WithChunksBeforeEnd(Png(before), after), Png());
    std::vector<RawChunk> texts;
    for (const RawChunk& chunk : chunks)
        if (chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt") texts.push_back(chunk);
    // Fatal, because the lines below index three elements.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].data, before[0].data);
    EXPECT_EQ(texts[1].data, before[1].data);
    EXPECT_EQ(texts[2].type, "iTXt");
    EXPECT_EQ(texts[2].data, after[0].data);
    EXPECT_EQ(ChunkTypes(chunks), "IHDR tEXt zTXt iTXt PLTE tRNS IDAT IEND");
}

// At most 256 text chunks of at most 16 MiB each are kept, and only those
// whose CRC is right; the rest is dropped without failing the conversion.
TEST_F(PictureDescription, TextBeyondTheDecodersLimitsIsDroppedWithoutAnError) {
    std::vector<RawChunk> many;
    // The number in each text shows which chunks survive: the first 256, "0" to "255", in order.
    for (int i = 0; i < 300; ++i) many.push_back({"tEXt", Text("Comment" + std::string(1, '\0') + std::to_string(i))});
    std::vector<RawChunk> chunks = ConvertBoth(Png(many), Png());
    std::vector<std::string> kept;
    for (const RawChunk& chunk : chunks)
        if (chunk.type == "tEXt") kept.push_back(std::string(chunk.data.begin() + 8, chunk.data.end()));
    ASSERT_EQ(kept.size(), 256u);
    EXPECT_EQ(kept.front(), "0");
    EXPECT_EQ(kept.back(), "255");

    Bytes large = Text("Comment");
    large.resize((std::size_t{16} << 20) + 1, 'x');
    Bytes damaged = Png({{"tEXt", Text(std::string("Title\0Damaged", 13))}});
    // Index 33 + 8 + 13 = 54 skips signature and IHDR, then the chunk's length and type, then its
    // 13 data bytes. Flipping one bit there leaves the data intact and the CRC wrong.
    damaged[33 + 8 + 13] ^= 1;  // the CRC of the chunk after IHDR
    for (const Bytes& source : {Png({{"tEXt", large}}), damaged})
        EXPECT_EQ(ChunkTypes(ConvertBoth(source, Png())), "IHDR PLTE tRNS IDAT IEND");
}

// A text chunk that breaks the format's rules is dropped, so that the
// output passes pngcheck (ConvertBoth checks it); its neighbours that keep
// them arrive.
TEST_F(PictureDescription, TextChunksThatBreakTheRulesAreDropped) {
    const auto raw = [](const char* type, std::string data) { return RawChunk{type, Text(data)}; };
    // Returned as a string so that it can be appended to literals with embedded zeros.
    const auto deflated = [](const char* text) {
        const Bytes stream = Deflated(text);
        return std::string(stream.begin(), stream.end());
    };
    using namespace std::string_literals;
    // Cases just inside the rules: 79 characters is the longest keyword, and byte E9 is a
    // printable Latin-1 letter. The last two hold compressed text, with method 0.
    const RawChunk kept[] = {
        raw("tEXt", std::string(79, 'k') + "\0longest keyword"s),
        raw("tEXt", "Caf\xE9 au lait\0Latin-1 keyword"s),
        raw("tEXt", "Title"s),  // the keyword alone, as readers take it
        raw("zTXt", "Author\0\0"s + deflated("A. N. Author")),
        raw("iTXt", "Copyright\0\1\0fr\0\0"s + deflated("x")),
    };
    // Each entry must be refused by itself. The literal with \xA0 is split because the "b" of
    // "break" would otherwise be read as another hex digit.
    const RawChunk dropped[] = {
        raw("tEXt", "\0empty keyword"s),
        raw("tEXt", std::string(80, 'k') + "\0keyword of 80"s),
        raw("tEXt", " Title\0leading space"s),
        raw("tEXt", "Title \0trailing space"s),
        raw("tEXt", "Two  spaces\0doubled space"s),
        raw("tEXt", "Tab\tbed\0control character"s),
        raw("tEXt", "No\xA0" "break\0character 160"s),
        raw("tEXt", "Title\0a zero\0in the text"s),
        raw("zTXt", "Author\0\1whatever"s),  // compression method 1
        raw("zTXt", "Author\0"s),              // no method at all
        raw("iTXt", "Copyright\0\2\0fr\0\0x"s),  // compression flag 2
        raw("iTXt", "Copyright\0\0\1fr\0\0x"s),  // method 1
        raw("iTXt", "Copyright\0\0"s),
    };
    for (const RawChunk& chunk : dropped) {
        SCOPED_TRACE(std::string(chunk.data.begin(), chunk.data.end()));
        // The bad chunk sits between two good ones, so the test also fails if dropping it loses
        // the chunk before or after it.
        const std::vector<RawChunk> chunks = ConvertBoth(Png({kept[0], chunk, kept[1]}), Png());
        std::vector<Bytes> texts;
        for (const RawChunk& c : chunks)
            if (c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt") texts.push_back(c.data);
        EXPECT_EQ(texts, (std::vector<Bytes>{kept[0].data, kept[1].data}));
    }
    std::vector<Bytes> texts;
    for (const RawChunk& c : ConvertBoth(Png(std::vector<RawChunk>(std::begin(kept), std::end(kept))), Png()))
        if (c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt") texts.push_back(c.data);
    // Guards the indexing of `kept` in the loop below.
    ASSERT_EQ(texts.size(), std::size(kept));
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], kept[i].data) << i;
}

// The text kept of one file is at most 16 MiB in all: a chunk that would
// pass it is dropped, a later one that still fits is kept.
TEST_F(PictureDescription, TheTextKeptInAllIsBounded) {
    Bytes nine = Text("Comment");
    nine.push_back(0);
    // Exactly 9 MiB, keyword and zero included. The first one fits, the second would make 18 MiB
    // and is dropped, and the 11 bytes of `small` still fit: a dropped chunk neither uses up the
    // limit nor ends the reading.
    nine.resize(std::size_t{9} << 20, 'x');
    const RawChunk small{"tEXt", Text(std::string("Title\0small", 11))};
    const std::vector<RawChunk> chunks = ConvertBoth(Png({{"tEXt", nine}, {"tEXt", nine}, small}), Png());
    std::vector<std::size_t> sizes;
    for (const RawChunk& c : chunks)
        if (c.type == "tEXt") sizes.push_back(c.data.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{std::size_t{9} << 20, 11}));
}

}  // namespace
