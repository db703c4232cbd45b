// PigmoCmd passes the source's colour description on to its output, from
// every kind of file that carries one, and changes nothing else: palette
// and indices are those of the same pixels without it.
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "description_sources.h"
#include "png_files.h"
#include "tests/codecs/fixtures.h"
#include "tests/support/color_profiles.h"
#include "tests/support/png_chunks.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

constexpr fixtures::UINT kWidth = kDescribedWidth, kHeight = kDescribedHeight;

// Grey gets one byte a pixel and every other type four, so a type of three samples would not match
// its rows.
Bytes Png(const Bytes& icc = {}, int colorType = PNG_COLOR_TYPE_RGB_ALPHA) {
    fixtures::PngLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.colorType = colorType;
    layout.rows = DescribedPixels(colorType == PNG_COLOR_TYPE_GRAY ? 1 : 4);
    layout.icc = icc;
    return fixtures::WritePng(layout);
}

// `components` sets both the layout and the bytes made per pixel; the tables below pass 1 for grey
// and 4 for CMYK.
Bytes Jpeg(const Bytes& icc = {}, int components = 3) {
    fixtures::JpegLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.components = components;
    layout.pixels = DescribedPixels(components);
    layout.icc = icc;
    return fixtures::WriteJpeg(layout);
}

Bytes Webp(const Bytes& icc = {}) {
    Bytes plain = fixtures::WriteWebpLossless(kWidth, kHeight, DescribedPixels(4));
    return icc.empty() ? plain : fixtures::WithWebpIcc(plain, kWidth, kHeight, icc);
}

Bytes Tiff(const Bytes& icc = {}) {
    fixtures::TiffLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.samples = 4;
    layout.pixels = DescribedPixels(4);
    layout.icc = icc;
    return fixtures::WriteTiff(layout);
}

// PNG stores integers big-endian, four bytes each here: the eight values of kChrm make 32 bytes.
Bytes Big(std::vector<std::uint32_t> values) {
    Bytes bytes;
    for (std::uint32_t v : values) AppendBigEndian32(bytes, v);
    return bytes;
}

// gAMA holds gamma times 100,000: 45455 is 0.45455, about 1/2.2.
const RawChunk kGama{"gAMA", Big({45455})};
// The same scale, in x and y pairs: the white point 0.3127, 0.3290, then red, green and blue.
const RawChunk kChrm{"cHRM", Big({31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000})};

// The tables below fill this by position, so the order of the fields matters.
struct SourceKind {
    const char* name;
    Bytes described;        // the file with its colour description
    Bytes plain;            // the same pixels without it
    // Compared as one string, so an extra, absent or misplaced chunk fails.
    std::string chunkTypes; // of the output
    std::string iccName;    // the iCCP name expected, if any
    Bytes profile;          // the profile expected in iCCP, if any
    std::vector<RawChunk> copied;  // chunks expected byte for byte
};

const std::string kNoColour = "IHDR PLTE tRNS IDAT IEND";

std::vector<SourceKind> DescribedSources() {
    const Bytes rgb = WideRgbProfile();
    // PNG requires iCCP, like sRGB, gAMA and cHRM, to come before PLTE.
    const std::string withIccp = "IHDR iCCP PLTE tRNS IDAT IEND";
    // Only PNG stores a name with its profile, hence "icc" there and "ICC profile" for the other
    // containers. The sRGB byte is 3 rather than 0, so a chunk rewritten with a zero would be
    // noticed.
    return {
        {"ICC profile in JPEG APP2", Jpeg(rgb), Jpeg(), withIccp, "ICC profile", rgb, {}},
        {"PNG iCCP", Png(rgb), Png(), withIccp, "icc", rgb, {}},
        {"WebP ICCP", Webp(rgb), Webp(), withIccp, "ICC profile", rgb, {}},
        {"TIFF tag 34675", Tiff(rgb), Tiff(), withIccp, "ICC profile", rgb, {}},
        {"PNG sRGB", WithChunksAfterHeader(Png(), {{"sRGB", {3}}}), Png(), "IHDR sRGB PLTE tRNS IDAT IEND", "", {},
         {{"sRGB", {3}}}},
        {"PNG gAMA and cHRM", WithChunksAfterHeader(Png(), {kGama, kChrm}), Png(), "IHDR gAMA cHRM PLTE tRNS IDAT IEND",
         "", {}, {kGama, kChrm}},
    };
}

// Dropping a profile must not take other chunks with it: the grey PNG loses its iCCP but still has
// its gAMA copied.
std::vector<SourceKind> SourcesWithProfilesThatAreDropped() {
    // Used for the TIFF cut short: 100 bytes end inside the 128-byte ICC header.
    const Bytes rgb = WideRgbProfile();
    return {
        // A palette PNG may only carry an RGB profile.
        {"grey JPEG, grey profile", Jpeg(GreyProfile(), 1), Jpeg({}, 1), kNoColour, "", {}, {}},
        {"grey PNG, grey profile and gAMA", WithChunksAfterHeader(Png(GreyProfile(), PNG_COLOR_TYPE_GRAY), {kGama}),
         Png({}, PNG_COLOR_TYPE_GRAY), "IHDR gAMA PLTE tRNS IDAT IEND", "", {}, {kGama}},
        // Its pixels were turned into RGB on reading.
        {"CMYK JPEG, CMYK profile", Jpeg(CmykProfile(), 4), Jpeg({}, 4), kNoColour, "", {}, {}},
        {"JPEG, corrupt profile", Jpeg(CorruptProfile()), Jpeg(), kNoColour, "", {}, {}},
        {"TIFF, RGB profile cut short", Tiff(Bytes(rgb.begin(), rgb.begin() + 100)), Tiff(), kNoColour, "", {}, {}},
    };
}

class ColourDescription : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing is converted
        // without a folder.
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
    }
    std::string Convert(const Bytes& source, const std::string& name) { return ConvertWithPigmoCmd(dir_, source, name); }

    // Converts the file with and without its description; the plain output is the reference for
    // palette and indices, and must itself carry no colour chunk.
    void ExpectConverted(const SourceKind& kind) {
        SCOPED_TRACE(kind.name);
        const std::string described = Convert(kind.described, "described");
        const std::string plain = Convert(kind.plain, "plain");
        const std::vector<RawChunk> chunks = PngFileChunks(described);
        EXPECT_EQ(ChunkTypes(chunks), kind.chunkTypes);
        EXPECT_EQ(ChunkTypes(PngFileChunks(plain)), kNoColour);
        // A missing iCCP skips this block, but the comparison of chunk types above has then failed
        // already where one was expected.
        if (const RawChunk* iccp = FindChunk(chunks, "iCCP")) {
            const IccpParts parts = SplitIccp(*iccp);
            EXPECT_EQ(parts.name, kind.iccName);
            EXPECT_EQ(parts.method, 0);
            EXPECT_EQ(parts.profile, kind.profile);
        }
        for (const RawChunk& expected : kind.copied) {
            const RawChunk* written = FindChunk(chunks, expected.type);
            // Fatal because `written` is dereferenced next; it leaves only this function, so the
            // caller's loop goes on to the next kind.
            ASSERT_NE(written, nullptr) << expected.type;
            EXPECT_EQ(written->data, expected.data) << expected.type;
        }

        ExpectSamePaletteAndIndices(described, plain);
        // Needs pngcheck on the machine: the shell's status is also nonzero when the tool cannot
        // be found.
        EXPECT_EQ(std::system(("pngcheck -q " + described + " > /dev/null").c_str()), 0);
    }

    ScratchFolder scratch_{"pigmo-colour"};
    // Refers into scratch_, which must stay declared before it to be constructed first.
    const fs::path& dir_ = scratch_.Path();
};

TEST_F(ColourDescription, KeptFromEverySourceKindWithPaletteAndIndicesUnchanged) {
    for (const SourceKind& kind : DescribedSources()) ExpectConverted(kind);
}

TEST_F(ColourDescription, ProfilesAPalettePngCannotCarryAreDropped) {
    for (const SourceKind& kind : SourcesWithProfilesThatAreDropped()) ExpectConverted(kind);
}

}  // namespace
