// A conversion's failures as values: each step's status with the reason the
// platform gave beside it, kept whatever the thread's reason becomes, and
// an image over the settings' limits refused at the read, not as a
// shortage of memory.
#include <filesystem>
#include <fstream>
#include <string>

#include <png.h>

#include <gtest/gtest.h>

#include "adapters/convert_to_png.h"
#include "platform/gdiplus/failure_reason.h"
#include "tests/codecs/fixtures.h"
#include "tests/support/scratch_folder.h"

using pigmo::adapters::ConvertFileToPng;
using pigmo::adapters::ConvertOutcome;
using pigmo::adapters::ConvertStep;
using pigmo::quantizer::QuantizerSettings;

namespace {

namespace fs = std::filesystem;
using namespace Gdiplus;

// The fixture gives each test a scratch folder of its own and writes real files into it, because
// the conversion takes paths and not bytes.
class ConvertToPng : public ::testing::Test {
protected:
    // A fatal assertion is allowed here but not in a constructor; when it fails in SetUp,
    // GoogleTest skips the test body, so no path is built from an empty folder.
    void SetUp() override { ASSERT_FALSE(dir_.empty()) << "no scratch folder"; }

    // A 4 x 4 opaque grey PNG.
    std::string GreyPng() const {
        fixtures::PngLayout layout;
        layout.width = 4;
        layout.height = 4;
        layout.colorType = PNG_COLOR_TYPE_RGB;
        // Three bytes a pixel and no row padding, 4 * 4 * 3 = 48 in all; this must change together
        // with the size or the colour type above.
        layout.rows = fixtures::Bytes(4 * 4 * 3, 0x80);
        return Write("grey.png", fixtures::WritePng(layout));
    }
    std::string Write(const std::string& name, const fixtures::Bytes& bytes) const {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed to a conversion.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    ScratchFolder scratch_{"pigmo-convert"};
    // Must stay declared after `scratch_`: members are initialised in declaration order, and this
    // one calls into it.
    const fs::path& dir_ = scratch_.Path();
};

TEST_F(ConvertToPng, EachFailureKeepsItsStepStatusAndReason) {
    // The name ends in .png but the bytes are plain text, so the expected UnknownImageFormat has
    // to come from the content.
    const std::string notAnImage = Write("notes.png", fixtures::Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
    const std::string grey = GreyPng();
    const struct {
        const char* what;
        std::string input;
        std::string output;
        ConvertStep step;
        Status status;
        const char* reason;
        // Whether the outcome still carries an image: true just for the save failure, which comes
        // after quantizing. FileNotFound occurs at both steps, so the status alone would not tell
        // them apart.
        bool quantized;
    } cases[] = {
        {"no image", notAnImage, (dir_ / "a.png").string(), ConvertStep::Read, UnknownImageFormat,
         "not a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file", false},
        {"no input", (dir_ / "missing.png").string(), (dir_ / "b.png").string(), ConvertStep::Read, FileNotFound,
         "no such file", false},
        {"no folder for the output", grey, (dir_ / "none" / "c.png").string(), ConvertStep::Save, FileNotFound,
         "no such folder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QuantizerSettings settings;
        const ConvertOutcome outcome = ConvertFileToPng(c.input.c_str(), c.output.c_str(), settings);
        // Has to run between the conversion and the checks: an outcome that looked up the thread's
        // reason only when asked would now give this text.
        SetFailureReason("a later failure elsewhere");
        // Fatal, since the lines below dereference the optional.
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->step, c.step);
        EXPECT_EQ(outcome.failure->status, c.status);
        EXPECT_EQ(outcome.failure->reason, c.reason);
        EXPECT_EQ(outcome.image.has_value(), c.quantized);
        EXPECT_FALSE(fs::exists(c.output));
    }
}

// Without a scope that lowers the decoders' limits to the settings', the
// image decodes and the conversion refuses it itself, as a decoder would.
TEST_F(ConvertToPng, AnImageOverTheSettingsLimitsIsRefusedAtTheRead) {
    const std::string grey = GreyPng();
    const std::string output = (dir_ / "out.png").string();
    QuantizerSettings settings;
    // One below the image's side of 4; the pixel limit keeps its default, so the side alone causes
    // the refusal.
    settings.maxSide = 3;
    const ConvertOutcome outcome = ConvertFileToPng(grey.c_str(), output.c_str(), settings);
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->step, ConvertStep::Read);
    EXPECT_EQ(outcome.failure->status, ValueOverflow);
    EXPECT_EQ(outcome.failure->reason, "image of 4 \u00d7 4 pixels is over the limit of 3 \u00d7 3 or 2^30 pixels");
    EXPECT_FALSE(fs::exists(output));

    // A side equal to the limit is accepted. The same file and output are used again, and the
    // check above found no output, so the file seen below comes from this second run.
    settings.maxSide = 4;
    EXPECT_FALSE(ConvertFileToPng(grey.c_str(), output.c_str(), settings).failure.has_value());
    EXPECT_TRUE(fs::exists(output));
}

}  // namespace
