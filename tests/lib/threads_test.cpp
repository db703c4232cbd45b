// Many threads, each with handles of its own, quantizing and writing
// different images at once give what each gives alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "library_fixtures.h"
#include "tests/cli/png_files.h"

namespace {

using namespace fixtures;

// What one run produced. A step that fails leaves its member empty, which the test relies on to
// tell a failed run from a good one.
struct Outcome {
    Quantized quantized;
    std::vector<std::uint8_t> png;
    std::vector<std::uint8_t> converted;  // the file pigmo_convert_file wrote from the picture's PNG
};

// The picture as an RGBA PNG file, for pigmo_convert_file to read.
void WriteInput(const Picture& picture, const std::string& path) {
    std::vector<Rgba> rgba;
    for (std::uint32_t c : picture.argb)
        rgba.push_back({std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(c >> 24)});
    WriteRgbaPng(path, picture.width, picture.height, rgba);
}

// Creates its own settings, image and result on each call, so concurrent runs share no handle,
// only the constant picture and the input file's path.
Outcome RunOnce(const Picture& picture, int threads, const std::string& input, const std::string& output) {
    const Settings settings = MakeSettings(1, threads);
    const std::size_t stride = 4 * static_cast<std::size_t>(picture.width);
    const std::vector<std::uint8_t> rows = LayOut(picture, PIGMO_LAYOUT_RGBA, stride);
    Image image(pigmo_image_new());
    Result result(pigmo_result_new());
    Outcome outcome;
    if (pigmo_image_set_rows(image.get(), rows.data(), picture.width, picture.height, stride, PIGMO_LAYOUT_RGBA) ||
        pigmo_quantize(result.get(), settings.get(), image.get()))
        return outcome;
    // Copied out now, because pigmo_convert_file below is given the same result handle.
    outcome.quantized = Read(result.get());
    void* png = nullptr;
    std::size_t size = 0;
    // The bytes are copied before pigmo_free releases the library's buffer.
    if (pigmo_write_png_memory(result.get(), settings.get(), &png, &size) == PIGMO_OK)
        outcome.png.assign(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
    pigmo_free(png);
    if (pigmo_convert_file(result.get(), settings.get(), input.c_str(), output.c_str()) == PIGMO_OK)
        outcome.converted = ReadBytes(output);
    return outcome;
}

TEST(LibraryThreads, ConcurrentCallsOnTheirOwnHandlesGiveTheSameBits) {
    const std::vector<Picture> pictures = ComparisonPictures();
    TempFolder folder;
    std::vector<Outcome> alone;
    // The inputs are all written before any worker starts, so the workers only read them. These
    // single-threaded runs, one after another, are the baseline.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        WriteInput(pictures[i], folder.Path(std::to_string(i) + ".png"));
        alone.push_back(RunOnce(pictures[i], 1, folder.Path(std::to_string(i) + ".png"),
                                folder.Path(std::to_string(i) + "-alone.png")));
    }

    constexpr int kRounds = 3;
    // Sized in full up front: each worker fills its own slots, so no lock is needed and nothing is
    // reallocated under a running thread.
    std::vector<std::vector<Outcome>> together(pictures.size(), std::vector<Outcome>(kRounds));
    std::vector<std::thread> workers;
    // `i` is captured by value, since the loop changes it while the workers run.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        workers.emplace_back([&, i] {
            const std::string name = std::to_string(i);
            // Each picture meets 1, 2 and 3 threads over its rounds, in an order shifted by its
            // index: picture 2 runs with 3, 1, then 2. The round is part of the output name, so no
            // two runs write the same file.
            for (int round = 0; round < kRounds; ++round)
                together[i][round] = RunOnce(pictures[i], 1 + (round + i) % 3, folder.Path(name + ".png"),
                                             folder.Path(name + "-" + std::to_string(round) + ".png"));
        });
    // Joined before the outcomes are read, and before the pictures and folder the workers refer to
    // go away.
    for (std::thread& worker : workers) worker.join();

    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (int round = 0; round < kRounds; ++round) {
            // Two failed runs would both be empty and compare equal, so the baseline must first be
            // shown to hold something.
            ASSERT_FALSE(alone[i].png.empty()) << pictures[i].name;
            ASSERT_FALSE(alone[i].converted.empty()) << pictures[i].name;
            EXPECT_EQ(together[i][round].converted, alone[i].converted) << pictures[i].name;
            EXPECT_EQ(together[i][round].quantized.palette, alone[i].quantized.palette) << pictures[i].name;
            EXPECT_EQ(together[i][round].quantized.indices, alone[i].quantized.indices) << pictures[i].name;
            EXPECT_EQ(together[i][round].png, alone[i].png) << pictures[i].name;
        }
}

}  // namespace
