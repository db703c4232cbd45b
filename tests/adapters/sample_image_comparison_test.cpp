// The real quantizer against the plain reference on the bundled sample, a
// real PNG file decoded by the program's own loader.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/convert_to_32bpp_argb.h"
#include "programs/quantize_image.h"
#include "test_bitmaps.h"
#include "tests/quantizer/reference_quantizer.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::ConvertTo32bppArgb;
using pigmo::imaging::LoadBitmapHandleFromFile;

using namespace Gdiplus;

namespace {

// Decodes the bundled PNG into packed ARGB values and gives those same values to the reference
// quantizer and to QuantizePixels, so that a difference can come only from the quantizers and not
// from decoding. LoadArgb returns a width and height of zero when loading or conversion fails, and
// the test checks the size before it compares palettes and index bytes at the two thresholds.
struct DecodedPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

DecodedPixels LoadArgb(const char* path) {
    DecodedPixels decoded;
    BitmapOwner source = LoadBitmapHandleFromFile(path);
    if (!source || source->GetLastStatus() != Ok) return decoded;
    BitmapHandle* converted = ConvertTo32bppArgb(*source);
    if (!converted) return decoded;
    // The conversion may hand back the source itself. Ownership then moves out of `source`, since
    // two owners of one bitmap would delete it twice.
    BitmapOwner owned(converted == source.get() ? source.release() : converted);
    decoded.width = static_cast<int>(owned->GetWidth());
    decoded.height = static_cast<int>(owned->GetHeight());
    BitmapData data{};
    const Rect rect{0, 0, decoded.width, decoded.height};
    if (owned->LockBits(rect, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok) return decoded;
    for (int y = 0; y < decoded.height; ++y) {
        // Rows are found through Stride, which may exceed 4 * width, and in signed arithmetic.
        const auto* row = static_cast<const std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride;
        for (int x = 0; x < decoded.width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, 4);
            decoded.argb.push_back(pixel);
        }
    }
    // A bitmap left locked reads as no pixels, which no comparison accepts.
    if (owned->UnlockBits(&data) != Ok) decoded.argb.clear();
    return decoded;
}

TEST(SampleImage, RealAndReferenceAgreeAtBothThresholds) {
    const DecodedPixels sample = LoadArgb(PIGMO_SOURCE_DIR "/samples/sample.png");
    // A failed load has width 0 and stops here, before two empty results could compare equal.
    ASSERT_EQ(sample.width, 320);
    ASSERT_EQ(sample.height, 200);
    for (int threshold : {kConsoleAlphaThreshold, kDialogAlphaThreshold}) {
        const reference::RefResult expected =
            reference::Quantize(sample.argb, sample.width, sample.height, threshold);
        const QuantizeOutcome real = QuantizePixels(sample.argb, sample.width, sample.height, threshold);
        ASSERT_TRUE(real.ok);
        EXPECT_EQ(real.image.palette, expected.palette) << "threshold " << threshold;
        EXPECT_EQ(real.image.bytes, expected.bytes) << "threshold " << threshold;
    }
}

}  // namespace
