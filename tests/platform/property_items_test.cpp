// Property items through the flat API, and those the PNG decoder records
// from a file's colour chunks.
#include <png.h>

#include <cstdio>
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

// Holds no state: both tests build their own image, so items stored by one are not seen by the
// other.
class PropertyItems : public ::testing::Test {};

// The item as the flat API hands it out, value copied; type 0 when absent.
struct ReadItem {
    Status status = GenericError;
    WORD type = 0;
    Bytes value;
};

// Asks for the size first, then fetches with exactly that size, since RefusedCalls expects a size
// one byte off in either direction to be refused. A failed call returns early with its status,
// leaving type 0 and an empty value.
ReadItem GetItem(GpImage* image, PROPID id) {
    ReadItem read;
    UINT size = 0;
    read.status = GdipGetPropertyItemSize(image, id, &size);
    if (read.status != Ok) return read;
    // Rounded up to whole max_align_t units so that the record at the front is suitably aligned
    // and the value still fits. With a 16-byte unit, a size of 27 gives (27 + 15) / 16 = 2 units,
    // or 32 bytes.
    std::vector<std::max_align_t> buffer((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    read.status = GdipGetPropertyItem(image, id, size, item);
    if (read.status != Ok) return read;
    EXPECT_EQ(item->id, id);
    // The reported size covers the record, padding included, plus the value bytes.
    EXPECT_EQ(size, sizeof(PropertyItem) + item->length);
    // The value lives in the caller's buffer, right after the record.
    EXPECT_EQ(item->value, reinterpret_cast<BYTE*>(item) + sizeof(PropertyItem));
    read.type = item->type;
    // Copied out because item->value points into the local buffer, which is gone once this
    // function returns.
    read.value.assign(static_cast<BYTE*>(item->value), static_cast<BYTE*>(item->value) + item->length);
    return read;
}

// Takes the value by copy, which lets callers pass brace lists and gives the record a writable
// pointer. That pointer is valid only until this function returns.
Status SetItem(GpImage* image, PROPID id, WORD type, Bytes value) {
    PropertyItem item{id, static_cast<ULONG>(value.size()), type, value.data()};
    return GdipSetPropertyItem(image, &item);
}

// The list call gets exactly the count just reported. For an image without items that is a count
// of 0 with a possibly null pointer, which is expected to succeed too.
std::vector<PROPID> Ids(GpImage* image) {
    UINT count = 0;
    EXPECT_EQ(GdipGetPropertyCount(image, &count), Ok);
    std::vector<PROPID> ids(count);
    EXPECT_EQ(GdipGetPropertyIdList(image, count, ids.data()), Ok);
    return ids;
}

// Lays out numerator and denominator pairs in the machine's own byte order, as property values
// hold them; Big below does the big-endian counterpart for chunk data. One rational, such as
// {100000, 45455}, takes 8 bytes.
Bytes Rationals(std::vector<UINT> values) {
    Bytes bytes(values.size() * sizeof(UINT));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST_F(PropertyItems, StoredItemsComeBackAsSetAndReplaceTheirNamesakes) {
    ImagePtr image = NewImage(2, 2, PixelFormat24bppRGB);
    EXPECT_TRUE(Ids(image.get()).empty());
    const Bytes profile = WideRgbProfile();
    ASSERT_EQ(SetItem(image.get(), PropertyTagGamma, PropertyTagTypeRational, Rationals({100000, 45455})), Ok);
    ASSERT_EQ(SetItem(image.get(), PropertyTagICCProfile, PropertyTagTypeByte, profile), Ok);
    ASSERT_EQ(SetItem(image.get(), PropertyTagICCProfileDescriptor, PropertyTagTypeASCII, {'P', '3', 0}), Ok);
    // The listing does not follow the order of setting: the profile comes first although gamma was
    // set before it.
    EXPECT_EQ(Ids(image.get()), (std::vector<PROPID>{PropertyTagICCProfile, PropertyTagGamma,
                                                     PropertyTagICCProfileDescriptor}));

    ReadItem gamma = GetItem(image.get(), PropertyTagGamma);
    EXPECT_EQ(gamma.status, Ok);
    EXPECT_EQ(gamma.type, PropertyTagTypeRational);
    EXPECT_EQ(gamma.value, Rationals({100000, 45455}));
    ReadItem icc = GetItem(image.get(), PropertyTagICCProfile);
    EXPECT_EQ(icc.type, PropertyTagTypeByte);
    EXPECT_EQ(icc.value, profile);

    ASSERT_EQ(SetItem(image.get(), PropertyTagGamma, PropertyTagTypeRational, Rationals({22, 10})), Ok);
    // Three arbitrary bytes are accepted as a profile, so setting one must not depend on its
    // content being well formed. The count stays at 3 because both calls replace an item.
    ASSERT_EQ(SetItem(image.get(), PropertyTagICCProfile, PropertyTagTypeByte, {1, 2, 3}), Ok);
    EXPECT_EQ(Ids(image.get()).size(), 3u);
    EXPECT_EQ(GetItem(image.get(), PropertyTagGamma).value, Rationals({22, 10}));
    EXPECT_EQ(GetItem(image.get(), PropertyTagICCProfile).value, (Bytes{1, 2, 3}));
}

TEST_F(PropertyItems, RefusedCalls) {
    ImagePtr image = NewImage(1, 1, PixelFormat8bppIndexed);
    // One stored item makes the lookups below fail for their id rather than for an empty image,
    // and makes both 2 and 0 wrong counts for the id list.
    ASSERT_EQ(SetItem(image.get(), PropertyTagSRGBRenderingIntent, PropertyTagTypeByte, {0}), Ok);
    UINT size = 0;
    EXPECT_EQ(GdipGetPropertyItemSize(image.get(), PropertyTagGamma, &size), PropertyNotFound);
    EXPECT_EQ(GetItem(image.get(), PropertyTagICCProfile).status, PropertyNotFound);

    ASSERT_EQ(GdipGetPropertyItemSize(image.get(), PropertyTagSRGBRenderingIntent, &size), Ok);
    // Larger than the item needs, so the call with size + 1 is refused for the mismatch itself
    // while the memory behind it is really there.
    std::vector<std::max_align_t> buffer(8);
    auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
    EXPECT_EQ(GdipGetPropertyItem(image.get(), PropertyTagSRGBRenderingIntent, size - 1, item), InvalidParameter);
    EXPECT_EQ(GdipGetPropertyItem(image.get(), PropertyTagSRGBRenderingIntent, size + 1, item), InvalidParameter);
    PROPID ids[2];
    EXPECT_EQ(GdipGetPropertyIdList(image.get(), 2, ids), InvalidParameter);
    EXPECT_EQ(GdipGetPropertyIdList(image.get(), 0, ids), InvalidParameter);

    // A profile is bytes, and an empty one would be no profile at all.
    EXPECT_EQ(SetItem(image.get(), PropertyTagICCProfile, PropertyTagTypeASCII, {'a', 0}), InvalidParameter);
    EXPECT_EQ(SetItem(image.get(), PropertyTagICCProfile, PropertyTagTypeByte, {}), InvalidParameter);
    // The length claims 8 bytes, the right size for one rational, so the null pointer is what
    // makes this record invalid.
    PropertyItem noValue{PropertyTagGamma, 8, PropertyTagTypeRational, nullptr};
    EXPECT_EQ(GdipSetPropertyItem(image.get(), &noValue), InvalidParameter);
    EXPECT_EQ(GdipSetPropertyItem(nullptr, &noValue), InvalidParameter);
    // The refused calls must also leave no trace: neither a profile nor a gamma item has appeared
    // beside the first one.
    EXPECT_EQ(Ids(image.get()), (std::vector<PROPID>{PropertyTagSRGBRenderingIntent}));
}

// A PNG made with libpng, then given raw colour chunks; decoded from a file.
class DecodedColourChunks : public ::testing::Test {
protected:
    // The path stays empty in a test that never calls Load. Images local to the test body are
    // already destroyed when this runs.
    void TearDown() override {
        if (!path_.empty()) fs::remove(path_);
        ::testing::Test::TearDown();
    }

    // The raw chunks are spliced into the finished file rather than written through libpng, so
    // they can hold contradictory or malformed data. The checks are EXPECT because a fatal
    // assertion cannot be used in a function that returns a value.
    ImagePtr Load(const std::vector<RawChunk>& chunks, const Bytes& icc = {}, const char* iccName = "") {
        Bytes png = WriteGreyPng(icc, iccName);
        png = WithChunksAfterHeader(png, chunks);
        // The process id keeps test processes running side by side from overwriting each other's
        // file.
        path_ = (fs::temp_directory_path() / ("pigmo-items-" + std::to_string(::getpid()) + ".png")).string();
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fwrite(png.data(), 1, png.size(), file);
        std::fclose(file);
        GpBitmap* bitmap = nullptr;
        EXPECT_EQ(GdipCreateBitmapFromFile(path_.c_str(), &bitmap), Ok);
        return ImagePtr(bitmap);
    }

    // 2 x 1 RGB, optionally with libpng's own iCCP.
    static Bytes WriteGreyPng(const Bytes& icc, const char* iccName) {
        Bytes out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // An error in a libpng call below jumps back to here. Both pointers were set before
        // setjmp, so they can still be used to free the structures.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            ADD_FAILURE() << "libpng refused the fixture";
            return {};
        }
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, std::size_t n) {
                // The io pointer is the &out passed above. It is fetched this way because the
                // lambda must capture nothing to convert to a C function pointer.
                auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
                bytes->insert(bytes->end(), data, data + n);
            },
            nullptr);
        png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Has to come before png_write_info, which writes the chunks that precede the image data.
        // With no profile given, the file has no iCCP chunk.
        if (!icc.empty())
            png_set_iCCP(png, info, iccName, PNG_COMPRESSION_TYPE_BASE, icc.data(),
                         static_cast<png_uint_32>(icc.size()));
        png_write_info(png, info);
        // Two pixels of three 8-bit channels, matching the 2 x 1 header.
        png_byte row[6] = {10, 20, 30, 40, 50, 60};
        png_write_row(png, row);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }

    std::string path_;
};

// PNG stores its integers big-endian, so 45455 becomes the bytes 00 00 B1 8F.
Bytes Big(std::vector<std::uint32_t> values) {
    Bytes bytes;
    for (std::uint32_t v : values) AppendBigEndian32(bytes, v);
    return bytes;
}

TEST_F(DecodedColourChunks, GammaAndChromaticitiesAreKeptAsStored) {
    // Values libpng would call inconsistent with each other: kept all the same.
    ImagePtr image = Load({{"gAMA", Big({45455})},
                           {"cHRM", Big({31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000})}});
    EXPECT_EQ(Ids(image.get()),
              (std::vector<PROPID>{PropertyTagGamma, PropertyTagWhitePoint, PropertyTagPrimaryChromaticities}));
    // The chunk holds the gamma times 100000, and the item holds its inverse: 45455 becomes the
    // denominator under 100000, about 2.2. Chromaticities are not inverted: 31270 becomes
    // 31270/100000, or 0.3127.
    EXPECT_EQ(GetItem(image.get(), PropertyTagGamma).value, Rationals({100000, 45455}));
    EXPECT_EQ(GetItem(image.get(), PropertyTagWhitePoint).value, Rationals({31270, 100000, 32900, 100000}));
    // The first two of the eight cHRM values went to the white point; the other six, x and y for
    // red, green and blue, are expected here in file order.
    ReadItem primaries = GetItem(image.get(), PropertyTagPrimaryChromaticities);
    EXPECT_EQ(primaries.type, PropertyTagTypeRational);
    EXPECT_EQ(primaries.value, Rationals({64000, 100000, 33000, 100000, 21000, 100000, 71000, 100000, 15000, 100000,
                                          6000, 100000}));
}

// libpng itself reports gamma and chromaticities for any sRGB file; the
// bitmap must say only what the file said.
TEST_F(DecodedColourChunks, SrgbAloneGivesTheIntentAlone) {
    // A non-zero intent shows that the value really comes from the file.
    ImagePtr image = Load({{"sRGB", {2}}});
    EXPECT_EQ(Ids(image.get()), (std::vector<PROPID>{PropertyTagSRGBRenderingIntent}));
    ReadItem intent = GetItem(image.get(), PropertyTagSRGBRenderingIntent);
    EXPECT_EQ(intent.type, PropertyTagTypeByte);
    EXPECT_EQ(intent.value, (Bytes{2}));
}

TEST_F(DecodedColourChunks, ProfileAndItsName) {
    const Bytes profile = WideRgbProfile();
    ImagePtr image = Load({}, profile, "Wide RGB");
    EXPECT_EQ(GetItem(image.get(), PropertyTagICCProfile).value, profile);
    ReadItem name = GetItem(image.get(), PropertyTagICCProfileDescriptor);
    EXPECT_EQ(name.type, PropertyTagTypeASCII);
    // Eight characters and the terminating zero, which counts towards the item's length.
    EXPECT_EQ(name.value, (Bytes{'W', 'i', 'd', 'e', ' ', 'R', 'G', 'B', 0}));
}

TEST_F(DecodedColourChunks, MalformedChunksAreIgnored) {
    // The sRGB chunk has two bytes instead of one, the gamma of 0 would give a zero denominator,
    // and cHRM has 12 bytes instead of 32. Load still expects the decoding itself to succeed.
    ImagePtr image = Load({{"sRGB", {0, 0}}, {"gAMA", Big({0})}, {"cHRM", Big({1, 2, 3})}});
    EXPECT_TRUE(Ids(image.get()).empty());
}

}  // namespace
