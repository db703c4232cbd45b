// The WebP decoder: alpha, the ICC profile, and large or damaged images checked first.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fixtures.h"
#include "platform/gdiplus/codecs/lossless_webp_check.h"
#include "platform/gdiplus/failure_reason.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

TEST(Webp, AlphaImageBecomes32bppArgbNotPremultiplied) {
    Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 40, 50, 60, 1, 70, 80, 90, 254};
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteWebpLossless(3, 2, rgba), image), Ok);
    ASSERT_EQ(image->format, PixelFormat32bppARGB);
    ASSERT_EQ(image->width, 3u);
    ASSERT_EQ(image->height, 2u);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(255, 255, 0, 0));
    EXPECT_EQ(Bgra(*image, 1, 0), Argb(128, 0, 255, 0));
    EXPECT_EQ(Bgra(*image, 2, 0) >> 24, 0u);  // the encoder may change colour under alpha 0
    EXPECT_EQ(Bgra(*image, 0, 1), Argb(255, 10, 20, 30));
    EXPECT_EQ(Bgra(*image, 1, 1), Argb(1, 40, 50, 60));
    EXPECT_EQ(Bgra(*image, 2, 1), Argb(254, 70, 80, 90));
}

TEST(Webp, OpaqueImageBecomes24bppRgb) {
    Bytes rgba = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255};
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WriteWebpLossless(3, 1, rgba), image), Ok);
    ASSERT_EQ(image->format, PixelFormat24bppRGB);
    EXPECT_EQ(Bgr(*image, 0, 0), (std::array<BYTE, 3>{3, 2, 1}));
    EXPECT_EQ(Bgr(*image, 2, 0), (std::array<BYTE, 3>{9, 8, 7}));
}

TEST(Webp, IccpChunkIsKept) {
    Bytes rgba = {1, 2, 3, 200, 4, 5, 6, 255};
    Bytes icc = SrgbProfile();
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(WithWebpIcc(WriteWebpLossless(2, 1, rgba), 2, 1, icc), image), Ok);
    EXPECT_EQ(image->iccProfile, icc);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(200, 1, 2, 3));
}

// libwebp codes 4000 x 4000 of one colour in well under a kilobyte: the
// most compressed files its encoder writes must still fit the budget.
TEST(Webp, FlatLosslessImageFromLibwebpFitsTheBudget) {
    const UINT side = 4000;
    Bytes rgba;
    rgba.reserve(std::size_t{side} * side * 4);
    for (UINT i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {10, 200, 30, 128});
    const Bytes file = WriteWebpLossless(side, side, rgba);
    ASSERT_LT(file.size(), 1024u);
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(file, image), Ok);
    EXPECT_EQ(Bgra(*image, side - 1, side - 1), Argb(128, 10, 200, 30));
}

// One colour codes in a few dozen bytes at any size at libwebp's fastest
// settings (17 bytes of data for 4200 x 4200 at quality 0, method 0), far
// below any byte budget: every such file libwebp decodes must convert, at
// every effort and method, whether the walk's size threshold is passed
// (4200 x 4200) or not. From about 2.2 megapixels the budget alone would
// refuse the fastest settings' files.
TEST(Webp, FlatLosslessImagesAtEveryEffortDecode) {
    struct Case {
        UINT width, height;
        std::vector<float> qualities;
        int lastMethod;
    };
    const Case cases[] = {
        {1600, 1500, {0, 25, 50, 75, 100}, 6},
        {2400, 2400, {0}, 0},
        {4200, 4200, {0}, 0},
    };
    for (const Case& c : cases) {
        const std::size_t pixels = std::size_t{c.width} * c.height;
        Bytes rgba;
        rgba.reserve(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) rgba.insert(rgba.end(), {10, 200, 30, 255});
        for (const float quality : c.qualities) {
            for (int method = 0; method <= c.lastMethod; ++method) {
                SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " quality " << quality
                                                  << " method " << method);
                LosslessSettings settings;
                settings.quality = quality;
                settings.method = method;
                const Bytes file = WriteWebpLossless(c.width, c.height, rgba, settings);
                std::unique_ptr<GpImage> image;
                ASSERT_EQ(Decode(file, image), Ok) << file.size() << " bytes: " << FailureReason();
                EXPECT_EQ(Bgr(*image, c.width - 1, c.height - 1), (std::array<BYTE, 3>{30, 200, 10}));
            }
        }
    }
}

// A flat side x side image as libwebp's encoder never writes it: one
// literal, then copies of the pixel to the left, 4096 at a time (length
// prefix 23 and ten extra bits), and one copy for the rest (prefix 19 for
// 769..1024). With overrun the last copy is a whole 4096 and runs past
// the end of the image.
Bytes FlatLosslessBitstream(UINT side, bool overrun) {
    const std::uint64_t left = std::uint64_t{side} * side - 1;
    std::vector<int> green(280);
    green[0] = green[256 + 19] = 2;
    green[256 + 23] = 1;
    Vp8lWriter w;
    w.Header(side, side).Bits(0, 3).Code(green).Code(0).Code(0).Code(255).Code(1);
    w.Word(0b10, 2);  // the literal
    for (std::uint64_t copied = 0; copied + 4096 <= left; copied += 4096) w.Word(0, 1).Bits(4096 - 3073, 10);
    const UINT rest = static_cast<UINT>(left % 4096);
    if (overrun) w.Word(0, 1).Bits(4096 - 3073, 10);
    else if (rest >= 769 && rest <= 1024) w.Word(0b11, 2).Bits(rest - 769, 8);
    else throw std::logic_error("no prefix written for the rest");
    return w.Finish();
}

// A large lossless image whose stream is damaged is refused before its
// pixels are claimed: the reasons are the walk's, not libwebp's (which
// calls both of these a corrupt bitstream, after taking 1 GB for them).
// Below the walk's threshold libwebp finds the damage itself, as before.
TEST(Webp, DamagedLargeLosslessImageIsRefusedBeforeItsPixelsAreClaimed) {
    const Bytes whole = FlatLosslessBitstream(12000, false);
    ASSERT_EQ(codecs::CheckLosslessWebp(whole.data(), whole.size()), codecs::LosslessVerdict::Plausible);
    const Bytes overrun = FlatLosslessBitstream(12000, true);
    struct Case {
        const char* what;
        Bytes bitstream;
        const char* reason;
    };
    const Case cases[] = {
        {"12000 x 12000, the last copy past the end", overrun, "WebP: corrupt lossless bitstream"},
        {"12000 x 12000, cut after half", Bytes(whole.begin(), whole.begin() + whole.size() / 2), "truncated WebP data"},
        {"4000 x 4000, the last copy past the end", FlatLosslessBitstream(4000, true), "WebP: corrupt bitstream"},
    };
    for (const Case& c : cases) {
        const Bytes file = WebpAroundBitstream(c.bitstream);
        ASSERT_LT(file.size(), 1u << 20) << c.what;
        std::unique_ptr<GpImage> image;
        EXPECT_EQ(Decode(file, image), InvalidParameter) << c.what;
        EXPECT_FALSE(image) << c.what;
        EXPECT_EQ(FailureReason(), c.reason) << c.what;
    }
}

// Past the walk's threshold (64 MiB as 32-bit pixels) a valid file from
// libwebp decodes as before.
TEST(Webp, LargeLosslessImageFromLibwebpDecodesThroughTheWalk) {
    const UINT side = 4200;
    Bytes rgba(std::size_t{side} * side * 4, 255);
    for (UINT y = 0; y < side; ++y)
        for (UINT x = 0; x < side; ++x) rgba[(std::size_t{y} * side + x) * 4 + 1] = static_cast<BYTE>(x / 700 * 40);
    const Bytes file = WriteWebpLossless(side, side, rgba);
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(file, image), Ok);
    EXPECT_EQ(Bgr(*image, 0, 0), (std::array<BYTE, 3>{255, 0, 255}));
    EXPECT_EQ(Bgr(*image, side - 1, side - 1), (std::array<BYTE, 3>{255, 200, 255}));
}

}  // namespace

namespace {

// A large lossy picture coded in well under a bit a pixel (a ramp), and the
// same file with its last bytes damaged: libwebp finds the damage only when
// the data runs out at the bottom rows.
TEST(Webp, LargeLossyImageIsCheckedBeforeItIsDecoded) {
    const UINT side = 4200;  // 70 MB as 32-bit pixels: checked
    const Bytes valid = WriteWebpLossyRamp(side, side);
    ASSERT_LT(valid.size() * 8, std::size_t{side} * side) << "under a bit a pixel";
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(valid, image), Ok);
    const std::array<BYTE, 3> corner = Bgr(*image, side - 1, side - 1);
    EXPECT_NEAR(corner[0], 90, 6);
    EXPECT_NEAR(corner[1], 255 * (side - 1) / side, 6);

    std::unique_ptr<GpImage> refused;
    EXPECT_EQ(Decode(DamagedAtTheEnd(valid), refused), InvalidParameter);
    EXPECT_FALSE(refused);
    EXPECT_EQ(FailureReason(), "truncated WebP data");
}

}  // namespace
