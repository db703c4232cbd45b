// PigmoCmd writing its PNG into a pipeline through /dev/stdout.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "png_files.h"

namespace fs = std::filesystem;

namespace {

// popen makes the program's standard output a pipe, which cannot seek, so the bytes must arrive in
// their final order to form a readable PNG.
TEST(PigmoCmdOutputPipe, DevStdoutCarriesThePngIntoThePipe) {
    char pattern[] = "/tmp/pigmocmd-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    // Two opaque colours and a transparent pixel: palette of two colours, then the transparent entry.
    WriteRgbaPng((dir / "in.png").string(), 3, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}, {7, 7, 7, 0}});

    const std::string command = std::string(PIGMO_CMD_PATH) + " " + (dir / "in.png").string() + " /o /dev/stdout";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string bytes;
    char buffer[4096];
    // Reads until the program closes its end. Closing the pipe earlier could cut the program off
    // in the middle of its writing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
    const int status = ::pclose(pipe);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ofstream(dir / "received.png", std::ios::binary) << bytes;
    PalettePng png = ReadPng((dir / "received.png").string());
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 1);
    ASSERT_EQ(png.palette.size(), 3u);
    EXPECT_EQ(png.palette[2].a, 0);
    EXPECT_EQ(png.indices[2], 2);
    // The order of the two opaque entries is left open; only the transparent one has a fixed
    // place, the last.
    EXPECT_NE(png.indices[0], png.indices[1]);
    // Just in.png and received.png: anything the program left beside its input would make the
    // count three.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir), fs::directory_iterator()).size(), 2u);
    fs::remove_all(dir);
}

}  // namespace
