// The orientation and resolution of the stored pixels, as property items.
#include "platform/gdiplus/orientation_and_resolution.h"

#include <cmath>
#include <cstring>

#include "platform/gdiplus/property_items.h"

namespace Gdiplus {

namespace {

// Converts a resolution given per inch, centimetre or metre to whole pixels per metre and keeps it
// on the image, next to the EXIF orientation, as property items. A resolution takes three items, a
// unit byte and two longs, and FindResolution accepts them only together, each with the expected
// type, size and range. StoreExifFacts looks for a resolution before it stores one, so a caller
// must record the format's own first.
constexpr BYTE kMetre = 1;
constexpr double kMaxPngNumber = 0x7FFFFFFF;

double MetresPer(ResolutionUnit unit) {
    switch (unit) {
    case ResolutionUnit::Inch: return 0.0254;
    case ResolutionUnit::Centimetre: return 0.01;
    case ResolutionUnit::Metre: return 1;
    }
    return 1;
}

// 0 when the value is not a usable resolution.
UINT PerMetre(double perUnit, ResolutionUnit unit) {
    // 300 per inch is 300 / 0.0254 = 11811.02, which becomes 11811.
    double value = std::round(perUnit / MetresPer(unit));
    // The range is tested while the value is still a double, since converting NaN, infinity or a
    // number too large for UINT is undefined. A value such as 0.4 rounds to 0 and is refused.
    return std::isfinite(value) && value >= 1 && value <= kMaxPngNumber ? static_cast<UINT>(value) : 0;
}

void StoreLong(GpImage& image, PROPID id, UINT value) {
    BYTE bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    StoreProperty(image, id, PropertyTagTypeLong, bytes, sizeof bytes);
}

std::optional<UINT> FindLong(const GpImage& image, PROPID id) {
    PropertyValue item{};
    if (!FindProperty(image, id, item) || item.type != PropertyTagTypeLong || item.size != sizeof(UINT))
        return std::nullopt;
    UINT value = 0;
    // Copied out because the item's bytes carry no promise of UINT alignment.
    std::memcpy(&value, item.data, sizeof value);
    return value;
}

}  // namespace

void StoreResolution(GpImage& image, double xPerUnit, double yPerUnit, ResolutionUnit unit) {
    UINT x = PerMetre(xPerUnit, unit), y = PerMetre(yPerUnit, unit);
    // Tested before the first item is stored, so one unusable axis cannot leave a unit without its
    // numbers.
    if (x == 0 || y == 0) return;
    StoreProperty(image, PropertyTagPixelUnit, PropertyTagTypeByte, &kMetre, 1);
    StoreLong(image, PropertyTagPixelPerUnitX, x);
    StoreLong(image, PropertyTagPixelPerUnitY, y);
}

std::optional<PixelsPerMetre> FindResolution(const GpImage& image) {
    PropertyValue unit{};
    if (!FindProperty(image, PropertyTagPixelUnit, unit) || unit.type != PropertyTagTypeByte || unit.size != 1 ||
        unit.data[0] != kMetre)
        return std::nullopt;
    std::optional<UINT> x = FindLong(image, PropertyTagPixelPerUnitX), y = FindLong(image, PropertyTagPixelPerUnitY);
    if (!x || !y || *x == 0 || *y == 0 || *x > kMaxPngNumber || *y > kMaxPngNumber) return std::nullopt;
    return PixelsPerMetre{*x, *y};
}

void StoreOrientation(GpImage& image, WORD orientation) {
    if (orientation < 1 || orientation > 8) return;
    BYTE bytes[sizeof orientation];
    std::memcpy(bytes, &orientation, sizeof orientation);
    StoreProperty(image, PropertyTagOrientation, PropertyTagTypeShort, bytes, sizeof bytes);
}

WORD FindOrientation(const GpImage& image) {
    PropertyValue item{};
    if (!FindProperty(image, PropertyTagOrientation, item) || item.type != PropertyTagTypeShort ||
        item.size != sizeof(WORD))
        return 1;
    WORD value = 0;
    std::memcpy(&value, item.data, sizeof value);
    // A stored value outside 1 to 8 reads the same as no orientation.
    return value >= 1 && value <= 8 ? value : 1;
}

void StoreExifFacts(GpImage& image, const ExifFacts& facts) {
    StoreOrientation(image, facts.orientation);
    if (facts.hasResolution && !FindResolution(image))
        StoreResolution(image, facts.xPerUnit, facts.yPerUnit,
                        facts.centimetres ? ResolutionUnit::Centimetre : ResolutionUnit::Inch);
}

}  // namespace Gdiplus
