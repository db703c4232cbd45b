// Files from the library: a converted file is PigmoCmd's file byte for
// byte, a quantized image is written as PigmoCmd writes it, and every
// compression level gives the same bytes at any thread count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "library_fixtures.h"
#include "tests/cli/png_files.h"

namespace {

using namespace fixtures;

// Splits each packed 0xAARRGGBB colour into bytes: 0xFF336699 becomes red 0x33, green 0x66, blue
// 0x99 and alpha 0xFF.
std::vector<Rgba> AsRgba(const Picture& picture) {
    std::vector<Rgba> rgba;
    for (std::uint32_t c : picture.argb)
        rgba.push_back({std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(c >> 24)});
    return rgba;
}

// rfind from position 0 tests for a prefix. The first match is the 97 x 61 picture; the larger
// photo-like one stands later in the list. Were no name to match, the tests would get an empty
// picture.
Picture PhotoPicture() {
    for (const Picture& p : ComparisonPictures())
        if (p.name.rfind("photo-like", 0) == 0) return p;
    return {};
}

TEST(LibraryFiles, ConvertedFileIsPigmoCmdsFile) {
    TempFolder folder;
    const Picture photo = PhotoPicture();
    WriteRgbaPng(folder.Path("photo.png"), photo.width, photo.height, AsRgba(photo));
    const std::string corpus = std::string(PIGMO_SOURCE_DIR) + "/fuzz/corpus/";
    const std::string inputs[] = {
        folder.Path("photo.png"),
        std::string(PIGMO_SOURCE_DIR) + "/samples/sample.png",
        corpus + "png/seed-rgb-16bit-icc-2x2.png",  // the colour profile is kept
        corpus + "jpeg/seed-rgb-8x8.jpg",
        corpus + "gif/seed-transparent-4x4.gif",
        corpus + "webp/seed-lossless-icc-4x4.webp",
        corpus + "tiff/seed-rgba-lzw-big-endian-icc-4x3.tif",
        corpus + "bmp/seed-bitfields-32bit-v5-2x2.bmp",
    };
    for (const std::string& input : inputs) {
        // The command runs once for each input, with one thread, and its file is the reference for
        // the library's three thread counts.
        ASSERT_EQ(RunPigmoCmd(input, folder.Path("cmd.png"), 1), 0) << input;
        const std::vector<std::uint8_t> expected = ReadBytes(folder.Path("cmd.png"));
        for (int threads : {1, 2, 0}) {
            const Settings settings = MakeSettings(1, threads);
            Result result(pigmo_result_new());
            // The output path is the same for each thread count, so each conversion has to replace
            // the file of the one before.
            ASSERT_EQ(pigmo_convert_file(result.get(), settings.get(), input.c_str(), folder.Path("lib.png").c_str()),
                      PIGMO_OK)
                << input << ": " << pigmo_result_reason(result.get());
            EXPECT_EQ(ReadBytes(folder.Path("lib.png")), expected) << input << " at " << threads << " threads";
            // The result holds what the file holds.
            const PalettePng written = ReadPng(folder.Path("lib.png"));
            EXPECT_EQ(Read(result.get()).indices, written.indices) << input;
        }
    }
}

// The names of the files the decoders read, every format's.
TEST(LibraryFiles, InputSuffixesAreThoseOfEveryDecoder) {
    EXPECT_STREQ(pigmo_input_suffixes(), ".bmp .dib .rle .jpg .jpeg .jpe .jfif .gif .tif .tiff .png .ico .webp");
    // For two char pointers EXPECT_EQ compares addresses, not text: both calls must return the
    // same string, so a caller has nothing to free.
    EXPECT_EQ(pigmo_input_suffixes(), pigmo_input_suffixes());
}

TEST(LibraryFiles, QuantizedPixelsAreWrittenAsPigmoCmdWritesThem) {
    TempFolder folder;
    const Picture photo = PhotoPicture();
    WriteRgbaPng(folder.Path("photo.png"), photo.width, photo.height, AsRgba(photo));
    ASSERT_EQ(RunPigmoCmd(folder.Path("photo.png"), folder.Path("cmd.png"), 1), 0);
    const std::vector<std::uint8_t> expected = ReadBytes(folder.Path("cmd.png"));

    const Settings settings = MakeSettings(1, 0);
    // Five bytes of padding make the stride 4 x 97 + 5 = 393, no multiple of 4. The padding is
    // filled with 0xA5 and must not reach the file. The rows and the image handle are gone once
    // this returns, so the writing below works from the result alone.
    const Result result = QuantizedResult(photo, settings.get(), PIGMO_LAYOUT_RGBA, 4 * photo.width + 5);

    void* png = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(pigmo_write_png_memory(result.get(), settings.get(), &png, &size), PIGMO_OK);
    // The bytes are copied out first because the buffer comes from the library and goes back
    // through pigmo_free.
    const std::vector<std::uint8_t> inMemory(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
    pigmo_free(png);
    EXPECT_EQ(inMemory, expected);

    // Null settings must write the same bytes as the settings above.
    ASSERT_EQ(pigmo_write_png_file(result.get(), nullptr, folder.Path("lib.png").c_str()), PIGMO_OK);
    EXPECT_EQ(ReadBytes(folder.Path("lib.png")), expected);
}

TEST(LibraryFiles, EveryCompressionLevelGivesTheSameFileAtAnyThreadCount) {
    const Picture photo = PhotoPicture();
    // Quantized once for all levels, so a difference between files can only come from the writing.
    const Result result = QuantizedResult(photo, nullptr, PIGMO_LAYOUT_BGRA, 4 * photo.width);
    const Quantized quantized = Read(result.get());

    TempFolder folder;
    std::size_t storedSize = 0;
    for (int level : {0, 1, 10, 12}) {
        std::vector<std::uint8_t> first;
        for (int threads : {1, 2, 0}) {
            Settings settings = MakeSettings(1, threads);
            ASSERT_EQ(pigmo_set_compression(settings.get(), level), PIGMO_OK);
            void* png = nullptr;
            std::size_t size = 0;
            ASSERT_EQ(pigmo_write_png_memory(result.get(), settings.get(), &png, &size), PIGMO_OK);
            std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
            pigmo_free(png);
            // The first thread count's bytes become the reference for the other two at this level.
            if (first.empty()) first = bytes;
            EXPECT_EQ(bytes, first) << "level " << level << ", threads " << threads;
        }
        // The file decodes to the result's own palette and indices.
        std::ofstream(folder.Path("level.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
        // The stream above was a temporary, closed at the end of its statement, so the whole file
        // is on disk before it is read.
        const PalettePng decoded = ReadPng(folder.Path("level.png"));
        EXPECT_EQ(decoded.indices, quantized.indices) << "level " << level;
        // The sizes must agree before the loop indexes both palettes; an ASSERT stops the test
        // here if they do not.
        ASSERT_EQ(decoded.palette.size(), quantized.palette.size());
        for (std::size_t i = 0; i < decoded.palette.size(); ++i) {
            const Rgba& p = decoded.palette[i];
            EXPECT_EQ(std::uint32_t{p.a} << 24 | std::uint32_t{p.r} << 16 | std::uint32_t{p.g} << 8 | p.b,
                      quantized.palette[i]);
        }
        // Level 0 stands first in the list, so its size is known by the time level 12 is compared
        // with it. The list's order matters for this.
        if (level == 0) storedSize = first.size();
        if (level == 12) {
            EXPECT_LT(first.size(), storedSize);
        }
    }
}

TEST(LibraryFiles, FailedSavesSayWhyAndLeaveWhatWasThere) {
    TempFolder folder;
    const Picture photo = PhotoPicture();
    const Result result = QuantizedResult(photo, nullptr, PIGMO_LAYOUT_RGBA, 4 * photo.width);

    // The folder is not created for the caller; the save fails and names the reason.
    EXPECT_EQ(pigmo_write_png_file(result.get(), nullptr, folder.Path("missing/out.png").c_str()), PIGMO_EWRITE);
    EXPECT_STREQ(pigmo_result_reason(result.get()), "no such folder");
    // What is checked is that some reason is given, not its wording.
    EXPECT_EQ(pigmo_write_png_file(result.get(), nullptr, folder.Path("").c_str()), PIGMO_EWRITE);
    EXPECT_STRNE(pigmo_result_reason(result.get()), "");

    // A failed conversion leaves the file that was there.
    std::ofstream(folder.Path("keep.png")) << "earlier";
    // The input is missing while the output exists, so this would show an output opened or emptied
    // before the input was read.
    EXPECT_EQ(pigmo_convert_file(result.get(), nullptr, folder.Path("absent.png").c_str(),
                                 folder.Path("keep.png").c_str()),
              PIGMO_EREAD);
    EXPECT_STREQ(pigmo_result_reason(result.get()), "no such file");
    EXPECT_EQ(ReadBytes(folder.Path("keep.png")), (std::vector<std::uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    uint32_t count = 0;
    // The result held the quantized photo until now. A failed conversion leaves it without an
    // image, not with the earlier one.
    EXPECT_EQ(pigmo_result_palette_count(result.get(), &count), PIGMO_ENOIMAGE);
}

}  // namespace
