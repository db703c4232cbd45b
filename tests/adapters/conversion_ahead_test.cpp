// The 32-bit copy and the histogram made while a photograph decodes: the
// file written is the one the plain order writes (one thread, where nothing
// is made ahead), for the decoders that tell their progress and the formats
// they make; and a decode that fails while the followers run fails as it
// always has.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include <gtest/gtest.h>

#include "adapters/convert_to_png.h"
#include "programs/quantize_image.h"
#include "tests/codecs/fixtures.h"
#include "tests/support/scratch_folder.h"

using pigmo::adapters::ConvertFileToPng;
using pigmo::adapters::ConvertOutcome;
using pigmo::adapters::ConvertStep;
using pigmo::quantizer::QuantizerSettings;

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

// Just over the size up to which the quantizer first tries its list of
// occupied cells, so that it counts into the full table.
constexpr Gdiplus::UINT kWidth = 2048, kHeight = 2049;
// Just over the size from which an opaque image (a format without alpha)
// counts into the table of the opaque plane.
constexpr Gdiplus::UINT kSmallWidth = 363, kSmallHeight = 362;

// Gradients with grain: many cells, each with many pixels.
Bytes Samples(int channels, Gdiplus::UINT width = kWidth, Gdiplus::UINT height = kHeight) {
    Bytes samples;
    samples.reserve(std::size_t{width} * height * channels);
    for (Gdiplus::UINT y = 0; y < height; ++y)
        for (Gdiplus::UINT x = 0; x < width; ++x) {
            const unsigned grain = (x * 7 + y * 13) % 11;
            samples.push_back(static_cast<Gdiplus::BYTE>(x * 255 / width));
            samples.push_back(static_cast<Gdiplus::BYTE>(y * 255 / height));
            samples.push_back(static_cast<Gdiplus::BYTE>((x + y) / 16 % 256 ^ grain));
            if (channels == 4) samples.push_back(static_cast<Gdiplus::BYTE>(y < height / 2 ? 255 : x % 256));
        }
    return samples;
}

Bytes Jpeg(bool progressive, Gdiplus::UINT width = kWidth, Gdiplus::UINT height = kHeight) {
    fixtures::JpegLayout layout;
    layout.width = width;
    layout.height = height;
    layout.pixels = Samples(3, width, height);
    layout.progressive = progressive;
    return fixtures::WriteJpeg(layout);
}

Bytes Png(int channels) {
    fixtures::PngLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.colorType = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    layout.rows = Samples(channels);
    return fixtures::WritePng(layout);
}

class ConversionAhead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
    }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The PNG written at `threads`; empty when the conversion failed.
    Bytes Convert(const std::string& input, unsigned threads) const {
        QuantizerSettings settings;
        settings.alphaThreshold = kConsoleAlphaThreshold;
        settings.threads = threads;
        const std::string output = (dir_ / "out.png").string();
        fs::remove(output);
        const auto failure = ConvertFileToPng(input.c_str(), output.c_str(), settings).failure;
        return failure ? Bytes{} : fixtures::ReadFileBytes(output);
    }

    ScratchFolder scratch_{"pigmo-ahead"};
    const fs::path& dir_ = scratch_.Path();
};

TEST_F(ConversionAhead, WritesTheFileOfThePlainOrder) {
    const struct {
        const char* name;
        Bytes file;
    } inputs[] = {
        {"baseline.jpg", Jpeg(false)},
        {"progressive.jpg", Jpeg(true)},
        {"small.jpg", Jpeg(false, kSmallWidth, kSmallHeight)},
        {"rgb.png", Png(3)},   // read into 24-bit rows, then copied
        {"rgba.png", Png(4)},  // read into 32-bit ARGB rows, counted where they lie
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        const std::string path = Write(input.name, input.file);
        const Bytes plain = Convert(path, 1);
        ASSERT_FALSE(plain.empty());
        for (unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(Convert(path, threads) == plain);
        }
    }
}

// Cut in the middle of its rows, the file fails to read while the followers
// hold rows of the bitmap the failed decode frees.
TEST_F(ConversionAhead, TruncatedFileFailsToRead) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        Bytes file = Jpeg(progressive);
        file.resize(file.size() * 3 / 4);
        const std::string path = Write("cut.jpg", file);
        QuantizerSettings settings;
        settings.threads = 4;
        const ConvertOutcome outcome = ConvertFileToPng(path.c_str(), (dir_ / "cut.png").string().c_str(), settings);
        const auto& failure = outcome.failure;
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->step, ConvertStep::Read);
        EXPECT_FALSE(outcome.image.has_value());  // never quantized
        EXPECT_FALSE(fs::exists(dir_ / "cut.png"));
    }
}

}  // namespace
