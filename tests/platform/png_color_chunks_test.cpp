// The colour description a saved PNG carries: the bitmap's ICC profile,
// sRGB intent, gamma and chromaticities as iCCP, sRGB, gAMA and cHRM,
// between IHDR and PLTE, with the rest of the file as without them.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gdiplus_session.h"
#include "platform/gdiplus/image_codecs.h"
#include "tests/support/color_profiles.h"
#include "tests/support/png_chunks.h"

using namespace Gdiplus;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<BYTE>;

// Property values are kept in the machine's byte order, each rational as a numerator followed by
// its denominator.
Bytes Rationals(std::vector<UINT> values) {
    Bytes bytes(values.size() * sizeof(UINT));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// PNG stores integers with the high byte first, so expected chunk data is built here and not with
// Rationals: 45455 becomes 00 00 B1 8F.
Bytes Big(std::vector<std::uint32_t> values) {
    Bytes bytes;
    for (std::uint32_t v : values) AppendBigEndian32(bytes, v);
    return bytes;
}

// The closing zero is part of an ASCII property's value and counts towards its length.
Bytes Ascii(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// A property to set on the bitmap before saving. The length is taken from the value.
struct Item {
    PROPID id;
    WORD type;
    Bytes value;
};

// The white point as x then y, 0.3127 and 0.3290.
const Bytes kWhite = Rationals({31270, 100000, 32900, 100000});
// x and y for red, then green, then blue.
const Bytes kPrimaries = Rationals({64000, 100000, 33000, 100000, 21000, 100000, 71000, 100000, 15000, 100000,
                                    6000, 100000});
// cHRM puts the white point first and then the primaries, each as one integer in
// hundred-thousandths, so the denominators above disappear.
const Bytes kChrmData = Big({31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000});

// Every test gets a temporary folder of its own. Save builds the same small image each time, so
// any difference between two saved files comes from the items passed in.
class PngColorChunks : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::Test::SetUp();
        // mkdtemp replaces the X's in place, so it needs a writable string, and the folder's real
        // name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "pigmo-chunks-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        fs::remove_all(folder_);
        ::testing::Test::TearDown();
    }

    // A 4 x 2 palette image with a translucent entry, given the items and
    // saved; its path.
    std::string Save(const std::vector<Item>& items, const char* name = "out.png") {
        ImagePtr image = NewImage(4, 2, PixelFormat8bppIndexed);
        SetPalette(image.get(), {0xFF102030, 0x80405060, 0x00000000});
        WriteRow(image.get(), 0, {0, 1, 2, 1});
        WriteRow(image.get(), 1, {2, 2, 0, 0});
        for (const Item& item : items) {
            // PropertyItem takes a non-const pointer, so it is given a copy that lives until the
            // call returns.
            Bytes value = item.value;
            PropertyItem record{item.id, static_cast<ULONG>(value.size()), item.type, value.data()};
            // Setting must succeed even for values a PNG cannot hold. They are dropped when the
            // file is saved, which is what the later tests look at.
            EXPECT_EQ(GdipSetPropertyItem(image.get(), &record), Ok);
        }
        std::string path = (folder_ / name).string();
        EXPECT_EQ(GdipSaveImageToFile(image.get(), path.c_str(), &PngEncoderClsid, nullptr), Ok);
        return path;
    }

    std::vector<RawChunk> SavedChunks(const std::vector<Item>& items) { return PngFileChunks(Save(items)); }

    fs::path folder_;
};

// Everything but the colour chunks, which must not change with them.
std::vector<RawChunk> WithoutColourChunks(std::vector<RawChunk> chunks) {
    std::erase_if(chunks, [](const RawChunk& c) {
        return c.type == "iCCP" || c.type == "sRGB" || c.type == "gAMA" || c.type == "cHRM";
    });
    return chunks;
}

// Order counts as well as content, so a chunk that moved makes the lists differ.
bool SameChunks(const std::vector<RawChunk>& a, const std::vector<RawChunk>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].data != b[i].data) return false;
    return true;
}

TEST_F(PngColorChunks, ProfileGammaAndChromaticitiesGoBetweenHeaderAndPalette) {
    const Bytes profile = WideRgbProfile();
    // Supplies every kind of colour item at once, to fix both the order of the chunks and which of
    // them gives way.
    const std::string path = Save({{PropertyTagICCProfile, PropertyTagTypeByte, profile},
                                   {PropertyTagICCProfileDescriptor, PropertyTagTypeASCII, Ascii("Wide RGB")},
                                   {PropertyTagSRGBRenderingIntent, PropertyTagTypeByte, {0}},
                                   {PropertyTagGamma, PropertyTagTypeRational, Rationals({100000, 45455})},
                                   {PropertyTagWhitePoint, PropertyTagTypeRational, kWhite},
                                   {PropertyTagPrimaryChromaticities, PropertyTagTypeRational, kPrimaries}});
    const std::vector<RawChunk> chunks = PngFileChunks(path);
    // sRGB may not stand beside a profile: the profile wins.
    EXPECT_EQ(ChunkTypes(chunks), "IHDR iCCP gAMA cHRM PLTE tRNS IDAT IEND");

    const IccpParts iccp = SplitIccp(*FindChunk(chunks, "iCCP"));
    EXPECT_EQ(iccp.name, "Wide RGB");
    // Method 0 is deflate, the only one PNG defines.
    EXPECT_EQ(iccp.method, 0);
    EXPECT_EQ(iccp.profile, profile);
    // The property holds the gamma as 100000 / 45455, about 2.2, while gAMA stores its inverse
    // times 100000.
    EXPECT_EQ(FindChunk(chunks, "gAMA")->data, (Bytes{0x00, 0x00, 0xB1, 0x8F}));  // 45455
    EXPECT_EQ(FindChunk(chunks, "cHRM")->data, kChrmData);

    // The plain image is saved under another name so that it does not overwrite the file that
    // pngcheck reads next.
    EXPECT_TRUE(SameChunks(WithoutColourChunks(chunks), PngFileChunks(Save({}, "plain.png"))));
    // An outside reader also has to accept the file, so pngcheck must be installed for this test
    // to pass.
    EXPECT_EQ(std::system(("pngcheck -q " + path + " > /dev/null").c_str()), 0);
}

TEST_F(PngColorChunks, SrgbIntentWithoutAProfile) {
    // These are the four rendering intents that PNG defines; 4 is tried among the values left out.
    for (BYTE intent : {0, 1, 2, 3}) {
        const std::vector<RawChunk> chunks = SavedChunks({{PropertyTagSRGBRenderingIntent, PropertyTagTypeByte, {intent}}});
        EXPECT_EQ(ChunkTypes(chunks), "IHDR sRGB PLTE tRNS IDAT IEND");
        EXPECT_EQ(FindChunk(chunks, "sRGB")->data, (Bytes{intent}));
    }
}

// Only a PNG keyword can name the profile; anything else gets the default.
TEST_F(PngColorChunks, ProfileNames) {
    // A keyword has 1 to 79 printable characters, with no space at either end and no two spaces in
    // a row. The 79 and 80 character names sit on either side of the length limit.
    const struct {
        const char* given;  // nullptr: no name item
        // A null pointer here means that the given name is written unchanged.
        const char* written;
    } cases[] = {
        {nullptr, "ICC profile"},
        {"Display P3", "Display P3"},
        {"", "ICC profile"},
        {" leading", "ICC profile"},
        {"trailing ", "ICC profile"},
        {"two  spaces", "ICC profile"},
        {"tab\there", "ICC profile"},
        {"0123456789012345678901234567890123456789012345678901234567890123456789012345678", nullptr},  // 79
        {"01234567890123456789012345678901234567890123456789012345678901234567890123456789", "ICC profile"},  // 80
    };
    const Bytes profile = WideRgbProfile();
    for (const auto& c : cases) {
        std::vector<Item> items{{PropertyTagICCProfile, PropertyTagTypeByte, profile}};
        // An empty name still adds an item holding just the closing zero, which differs from the
        // case with no item at all.
        if (c.given) items.push_back({PropertyTagICCProfileDescriptor, PropertyTagTypeASCII, Ascii(c.given)});
        const std::vector<RawChunk> chunks = SavedChunks(items);
        ASSERT_NE(FindChunk(chunks, "iCCP"), nullptr) << c.given;
        EXPECT_EQ(SplitIccp(*FindChunk(chunks, "iCCP")).name, c.written ? c.written : c.given);
    }
}

// A palette PNG can carry only a profile of RGB data, and only one that can
// be read; without it the sRGB intent still describes the colours.
TEST_F(PngColorChunks, ProfilesAPaletteImageCannotCarryAreDropped) {
    Bytes truncated = WideRgbProfile();
    // 100 bytes is shorter than the 128-byte header of an ICC profile.
    truncated.resize(100);
    const struct {
        const char* what;
        Bytes profile;
    } cases[] = {
        {"grey", GreyProfile()},
        {"CMYK", CmykProfile()},
        {"bad signature", CorruptProfile()},
        {"truncated", truncated},
        {"not a profile", Bytes(500, 0x41)},
    };
    for (const auto& c : cases) {
        // Each profile is tried twice. Alone it must leave no colour chunk behind, and beside an
        // intent it must not suppress sRGB as a usable profile would.
        EXPECT_EQ(ChunkTypes(SavedChunks({{PropertyTagICCProfile, PropertyTagTypeByte, c.profile}})),
                  "IHDR PLTE tRNS IDAT IEND")
            << c.what;
        EXPECT_EQ(ChunkTypes(SavedChunks({{PropertyTagICCProfile, PropertyTagTypeByte, c.profile},
                                          {PropertyTagSRGBRenderingIntent, PropertyTagTypeByte, {1}}})),
                  "IHDR sRGB PLTE tRNS IDAT IEND")
            << c.what;
    }
}

// A gamma of 22/10 becomes 100000 * 10 / 22 = 45454.5, rounded up to 45455. The chromaticities use
// other denominators than the constants above but reach the same values: 329/1000 is 32900.
TEST_F(PngColorChunks, RationalsAreScaledToHundredThousandths) {
    const std::vector<RawChunk> chunks =
        SavedChunks({{PropertyTagGamma, PropertyTagTypeRational, Rationals({22, 10})},  // 100000 / 2.2, rounded
                     {PropertyTagWhitePoint, PropertyTagTypeRational, Rationals({3127, 10000, 329, 1000})},
                     {PropertyTagPrimaryChromaticities, PropertyTagTypeRational,
                      Rationals({64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100})}});
    EXPECT_EQ(FindChunk(chunks, "gAMA")->data, Big({45455}));
    EXPECT_EQ(FindChunk(chunks, "cHRM")->data, kChrmData);
}

// Covers values out of range, of the wrong length or of the wrong type, and zeros in either half
// of a rational. The gamma of 1 / 0xFFFFFFFF would scale to about 4.3 * 10^14, far more than a PNG
// integer can hold.
TEST_F(PngColorChunks, ValuesAPngCannotHoldAreLeftOut) {
    const std::vector<std::vector<Item>> cases = {
        {{PropertyTagSRGBRenderingIntent, PropertyTagTypeByte, {4}}},
        {{PropertyTagSRGBRenderingIntent, PropertyTagTypeByte, {0, 0}}},
        {{PropertyTagSRGBRenderingIntent, PropertyTagTypeShort, {0, 0}}},
        {{PropertyTagGamma, PropertyTagTypeRational, Rationals({0, 45455})}},
        {{PropertyTagGamma, PropertyTagTypeRational, Rationals({100000, 0})}},
        {{PropertyTagGamma, PropertyTagTypeRational, Rationals({1, 0xFFFFFFFF})}},  // past 2^31 - 1
        {{PropertyTagGamma, PropertyTagTypeLong, Big({45455})}},
        // cHRM needs both halves, of the right sizes.
        {{PropertyTagWhitePoint, PropertyTagTypeRational, kWhite}},
        {{PropertyTagPrimaryChromaticities, PropertyTagTypeRational, kPrimaries}},
        {{PropertyTagWhitePoint, PropertyTagTypeRational, Rationals({31270, 100000})},
         {PropertyTagPrimaryChromaticities, PropertyTagTypeRational, kPrimaries}},
        {{PropertyTagWhitePoint, PropertyTagTypeRational, Rationals({31270, 0, 32900, 100000})},
         {PropertyTagPrimaryChromaticities, PropertyTagTypeRational, kPrimaries}},
    };
    // The save itself still succeeds in every case, and the file has the same chunk types as one
    // with no items.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ChunkTypes(SavedChunks(cases[i])), "IHDR PLTE tRNS IDAT IEND") << "case " << i;
}

}  // namespace
