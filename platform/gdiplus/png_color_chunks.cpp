// A PNG's colour description chunks, read and written.
#include "platform/gdiplus/png_color_chunks.h"

#include <lcms2.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/gdiplus/big_endian.h"
#include "platform/gdiplus/lcms_context.h"
#include "platform/gdiplus/property_items.h"

namespace Gdiplus {

namespace {

// Carries a PNG's colour description between its chunks and the image's property items.
// KeepPngColorChunk stores sRGB, gAMA and cHRM as items, the last two as rationals, and
// PngColorChunks builds chunks from those items and the image's ICC profile. A builder returns
// false when its source is missing or cannot be expressed, possibly with the chunk partly filled,
// so a chunk counts only after true. An item of an unexpected type is treated as missing.
constexpr UINT kChromaticityScale = 100000;
constexpr UINT kGammaScale = 100000;
constexpr BYTE kLastRenderingIntent = 3;  // absolute colorimetric
// Used when the source gave its profile no name (only PNG names profiles).
constexpr char defaultProfileName[] = "ICC profile";

// Copied bytewise to and from item data, so the numbers there are in the machine's own byte order,
// unlike those in the chunks.
struct Rational {
    UINT numerator;
    UINT denominator;
};
static_assert(sizeof(Rational) == 8, "a RATIONAL item is two packed UINTs");

void AppendBigEndian(std::vector<BYTE>& out, std::uint64_t value) {
    // Writes the low 32 bits, highest byte first, and drops anything above them; the callers check
    // against kMaxPngNumber beforehand.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<BYTE>(value >> shift));
}

void StoreRationals(GpImage& image, PROPID id, const std::vector<Rational>& values) {
    std::vector<BYTE> bytes(values.size() * sizeof(Rational));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    StoreProperty(image, id, PropertyTagTypeRational, bytes.data(), bytes.size());
}

// The item's rationals when it holds exactly `count` of them with no zero
// denominator.
bool FindRationals(const GpImage& image, PROPID id, std::size_t count, std::vector<Rational>& values) {
    PropertyValue item{};
    if (!FindProperty(image, id, item) || item.type != PropertyTagTypeRational ||
        item.size != count * sizeof(Rational))
        return false;
    values.resize(count);
    std::memcpy(values.data(), item.data, item.size);
    // ChrmChunk divides by these denominators without a test of its own.
    for (const Rational& value : values)
        if (value.denominator == 0) return false;
    return true;
}

// A palette or RGB PNG may only carry a profile of RGB data.
bool IsRgbProfile(const std::vector<BYTE>& profile) {
    // lcms2 takes a 32-bit size, and the cast below would cut a larger one short.
    if (profile.size() > std::numeric_limits<cmsUInt32Number>::max()) return false;
    // An unreadable profile is simply not written.
    LcmsContext context = QuietLcmsContext();
    if (!context) return false;
    cmsHPROFILE opened =
        cmsOpenProfileFromMemTHR(context.get(), profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    bool rgb = opened && cmsGetColorSpace(opened) == cmsSigRgbData;
    if (opened) cmsCloseProfile(opened);
    return rgb;
}

// A PNG keyword: 1 to 79 printable Latin-1 characters, with no leading,
// trailing or doubled space.
bool IsPngKeyword(const std::string& name) {
    if (name.empty() || name.size() > 79 || name.front() == ' ' || name.back() == ' ') return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // As a signed char, Latin-1 letters above 127 would be negative and fail the test for
        // control characters.
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 32 || (c > 126 && c < 161)) return false;
        // The index i + 1 stays inside the name, because its last character is known not to be a
        // space.
        if (c == ' ' && name[i + 1] == ' ') return false;
    }
    return true;
}

std::string ProfileName(const GpImage& image) {
    PropertyValue item{};
    if (FindProperty(image, PropertyTagICCProfileDescriptor, item) && item.type == PropertyTagTypeASCII) {
        const char* text = reinterpret_cast<const char*>(item.data);
        // Stops at the first NUL or at the item's end, so a text without a terminator is not read
        // past its bytes.
        std::string name(text, strnlen(text, item.size));
        if (IsPngKeyword(name)) return name;
    }
    // An unusable name costs only the name: the profile is still written under this one.
    return defaultProfileName;
}

// Name, NUL, compression method 0 (zlib), then the zlib stream.
bool IccpChunk(const GpImage& image, PngChunk& chunk) {
    const std::vector<BYTE>& profile = image.iccProfile;
    // The cheap size tests come before lcms2 has to parse the profile.
    if (profile.empty() || profile.size() > kMaxPngNumber || !IsRgbProfile(profile)) return false;
    std::string name = ProfileName(image);
    uLongf compressedSize = compressBound(static_cast<uLong>(profile.size()));
    chunk.type = PngType("iCCP");
    chunk.data.assign(name.begin(), name.end());
    chunk.data.push_back(0);
    chunk.data.push_back(0);
    std::size_t header = chunk.data.size();
    chunk.data.resize(header + compressedSize);
    // compressedSize goes in as the room available and comes back as the bytes written.
    // compressBound gives the worst case, so the output fits.
    if (compress2(chunk.data.data() + header, &compressedSize, profile.data(), static_cast<uLong>(profile.size()),
                  Z_BEST_COMPRESSION) != Z_OK ||
        header + compressedSize > kMaxPngNumber)
        return false;
    // Cuts off the unused room. With the default name the header is 11 + 2 = 13 bytes.
    chunk.data.resize(header + compressedSize);
    return true;
}

bool SrgbChunk(const GpImage& image, PngChunk& chunk) {
    PropertyValue item{};
    if (!FindProperty(image, PropertyTagSRGBRenderingIntent, item) || item.type != PropertyTagTypeByte ||
        item.size != 1 || item.data[0] > kLastRenderingIntent)
        return false;
    // Replaces the whole chunk, including anything a failed IccpChunk left in it.
    chunk = {PngType("sRGB"), {item.data[0]}};
    return true;
}

// gAMA stores 100000 over the exponent.
bool GamaChunk(const GpImage& image, PngChunk& chunk) {
    std::vector<Rational> gamma;
    if (!FindRationals(image, PropertyTagGamma, 1, gamma) || gamma[0].numerator == 0) return false;
    // Adding half the numerator rounds to nearest: for 22/10, (1000000 + 11) / 22 = 45455. The
    // product needs 64 bits but cannot overflow them.
    std::uint64_t value = (std::uint64_t{kGammaScale} * gamma[0].denominator + gamma[0].numerator / 2) /
                          gamma[0].numerator;
    // A huge exponent rounds to 0: 300000/1 gives 250000 / 300000 = 0, and no chunk is written.
    if (value == 0 || value > kMaxPngNumber) return false;
    chunk.type = PngType("gAMA");
    AppendBigEndian(chunk.data, value);
    return true;
}

// White point, then red, green and blue, each x then y, times 100000.
bool ChrmChunk(const GpImage& image, PngChunk& chunk) {
    std::vector<Rational> white, primaries;
    // The chunk has room for both items or neither, so one alone is not written.
    if (!FindRationals(image, PropertyTagWhitePoint, 2, white) ||
        !FindRationals(image, PropertyTagPrimaryChromaticities, 6, primaries))
        return false;
    white.insert(white.end(), primaries.begin(), primaries.end());
    chunk.type = PngType("cHRM");
    for (const Rational& r : white) {
        // Rounded to nearest: 3127/10000 gives (312700000 + 5000) / 10000 = 31270.
        std::uint64_t value = (std::uint64_t{r.numerator} * kChromaticityScale + r.denominator / 2) / r.denominator;
        if (value > kMaxPngNumber) return false;
        AppendBigEndian(chunk.data, value);
    }
    return true;
}

}  // namespace

std::vector<PngChunk> PngColorChunks(const GpImage& image) {
    std::vector<PngChunk> chunks;
    PngChunk chunk;
    // A PNG may hold iCCP or sRGB, never both; the profile says more.
    if (IccpChunk(image, chunk) || SrgbChunk(image, chunk)) chunks.push_back(std::move(chunk));
    // The builders below append to the data, so it must start empty whether the chunk was moved
    // away or left partly filled.
    chunk = {};
    if (GamaChunk(image, chunk)) chunks.push_back(std::move(chunk));
    chunk = {};
    if (ChrmChunk(image, chunk)) chunks.push_back(std::move(chunk));
    return chunks;
}

void KeepPngColorChunk(GpImage& image, const char* type, const BYTE* data, std::size_t size) {
    if (std::strcmp(type, "sRGB") == 0 && size == 1) {
        // An intent above 3 is kept here too; SrgbChunk leaves it out on writing.
        StoreProperty(image, PropertyTagSRGBRenderingIntent, PropertyTagTypeByte, data, 1);
    } else if (std::strcmp(type, "gAMA") == 0 && size == 4) {
        UINT stored = ReadBigEndian32(data);
        // A stored 0 would become a zero denominator, which FindRationals refuses. A stored 45455
        // becomes 100000/45455, an exponent of about 2.2.
        if (stored != 0) StoreRationals(image, PropertyTagGamma, {{kGammaScale, stored}});
    } else if (std::strcmp(type, "cHRM") == 0 && size == 32) {
        std::vector<Rational> values;
        // With the same scale as ChrmChunk uses, a stored value comes back unchanged.
        for (std::size_t i = 0; i < 8; ++i) values.push_back({ReadBigEndian32(data + 4 * i), kChromaticityScale});
        StoreRationals(image, PropertyTagWhitePoint, {values[0], values[1]});
        StoreRationals(image, PropertyTagPrimaryChromaticities, {values.begin() + 2, values.end()});
    }
}

}  // namespace Gdiplus
