// The sources of the tests of the output's description.
#include "description_sources.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "png_files.h"

// Supplies the steps the description tests share: make the pixels, convert an encoded file by
// running PigmoCmd through the shell, and compare two finished PNG files. Failures are reported
// through gtest expectations, not return values.
fixtures::Bytes DescribedPixels(int channels) {
    fixtures::Bytes pixels;
    for (fixtures::UINT y = 0; y < kDescribedHeight; ++y)
        for (fixtures::UINT x = 0; x < kDescribedWidth; ++x) {
            // The largest samples are 40 * 5 = 200 and 80 * 3 = 240. A width above 7 or a height
            // above 4 would wrap around in a byte.
            const fixtures::BYTE sample[4] = {static_cast<fixtures::BYTE>(40 * x), static_cast<fixtures::BYTE>(80 * y),
                                              150, static_cast<fixtures::BYTE>(x == 5 ? 0 : x == 4 ? 128 : 255)};
            pixels.insert(pixels.end(), sample, sample + channels);
        }
    return pixels;
}

std::string ConvertWithPigmoCmd(const std::filesystem::path& dir, const fixtures::Bytes& source,
                                const std::string& name) {
    const std::filesystem::path in = dir / (name + ".in"), out = dir / (name + ".png");
    // Names are reused within a folder, so an earlier output must not pass for this one.
    std::filesystem::remove(out);
    // The temporary stream closes at the end of this statement, before the command reads the file.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(source.data()),
                                              static_cast<std::streamsize>(source.size()));
    const std::string command = std::string(PIGMO_CMD_PATH) + " " + in.string() + " /o " + out.string();
    const int status = std::system((command + " > /dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return out.string();
}

void ExpectSamePaletteAndIndices(const std::string& described, const std::string& plain) {
    const PalettePng a = ReadPng(described), b = ReadPng(plain);
    EXPECT_EQ(a.indices, b.indices);
    ASSERT_EQ(a.palette.size(), b.palette.size());
    // A palette of one or two entries would make the comparison say little.
    EXPECT_GT(b.palette.size(), 2u);
    for (std::size_t i = 0; i < b.palette.size(); ++i) {
        const Rgba x = a.palette[i], y = b.palette[i];
        EXPECT_TRUE(x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a) << "entry " << i;
    }
}
